# cmake -DINPUT=<manifest> -DOUTPUT=<source> -P embed_manifest.cmake
# Writes the manifest as an escaped string literal so the compiled-in text equals the file
# byte for byte (CRLF line ends, UTF-8 and all).
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" bytes "${hex}")
string(REPEAT "\\\\x.." 32 row)
string(REGEX REPLACE "(${row})" "\\1\"\n    \"" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from the company manifest of this build; do not edit.\n"
  "#include \"security/builtin_manifest.h\"\n\n"
  "namespace quill::security {\n\n"
  "constinit const std::string_view BUILTIN_COMPANY_MANIFEST{\n    \"${bytes}\",\n    ${size}};\n\n"
  "}  // namespace quill::security\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
