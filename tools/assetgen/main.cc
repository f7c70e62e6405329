// Build-time generator of the embedded asset table: walks the web build output, brotli-
// compresses every file into a blob, and writes a .cc that pulls the blobs into the program's
// read-only data and lists them with their URL path, content type and sizes, plus the
// "'sha256-…'" hash of every script.
//
//   assetgen --input DIR --output FILE.cc --blobs DIR --namespace NS --function NAME [--quality Q]
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "shell/content_type.h"

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  if (!in.good() && !in.eof()) throw std::runtime_error("cannot read " + p.string());
  return s.str();
}

// Writes only when the content differs, so unchanged blobs keep their time stamps.
void write_if_changed(const fs::path& p, const std::string& bytes) {
  std::error_code ec;
  if (fs::exists(p, ec) && fs::file_size(p, ec) == bytes.size() && read_all(p) == bytes) return;
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string brotli(const std::string& in, int quality) {
  std::string out(BrotliEncoderMaxCompressedSize(in.size()) + 16, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                             reinterpret_cast<const std::uint8_t*>(in.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

std::string sha256_b64(const std::string& in) {
  unsigned char digest[32];
  unsigned int len = 0;
  EVP_Digest(in.data(), in.size(), digest, &len, EVP_sha256(), nullptr);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, digest, static_cast<int>(len));
  return std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n));
}

// Files of a folder first, by name, then each subfolder in name order.
void walk(const fs::path& dir, const std::string& prefix, std::vector<std::pair<std::string, fs::path>>& out) {
  std::vector<fs::directory_entry> files, dirs;
  for (const auto& e : fs::directory_iterator(dir)) (e.is_directory() ? dirs : files).push_back(e);
  auto by_name = [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); };
  std::sort(files.begin(), files.end(), by_name);
  std::sort(dirs.begin(), dirs.end(), by_name);
  for (const auto& f : files) out.emplace_back(prefix + "/" + f.path().filename().string(), f.path());
  for (const auto& d : dirs) walk(d.path(), prefix + "/" + d.path().filename().string(), out);
}

std::string c_string(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> opt{{"--quality", "9"}};
  for (int i = 1; i + 1 < argc; i += 2) opt[argv[i]] = argv[i + 1];
  for (const char* k : {"--input", "--output", "--blobs", "--namespace", "--function"}) {
    if (!opt.count(k)) {
      std::cerr << "assetgen: missing " << k << "\n";
      return 2;
    }
  }
  try {
    fs::path input = opt["--input"], blobs = fs::absolute(opt["--blobs"]);
    int quality = std::stoi(opt["--quality"]);
    fs::create_directories(blobs);
    std::vector<std::pair<std::string, fs::path>> files;
    walk(input, "", files);

    // Symbols stay local to the table's object; the prefix keeps two tables in one program apart.
    std::string prefix = "quill_asset_";
    for (char ch : opt["--namespace"] + "_" + opt["--function"])
      prefix += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    prefix += "_";
    std::ostringstream asm_part, entries, hashes;
    std::size_t script_count = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const auto& [key, path] = files[i];
      std::string bytes = read_all(path);
      std::string packed = brotli(bytes, quality);
      fs::path blob = blobs / (std::to_string(i) + ".br");
      write_if_changed(blob, packed);
      std::string sym = prefix + std::to_string(i);
      asm_part << "    "
               << c_string(sym + ":\n.incbin " +
                           c_string(blob.string()) + "\n")
               << "\n";
      // The source hash makes the table change whenever a file does, so the object rebuilds.
      entries << "    {" << c_string(key) << ", " << c_string(quill::shell::content_type_for(key))
              << ", " << sym << ", " << packed.size() << ", " << bytes.size() << "},  // sha256 "
              << sha256_b64(bytes) << "\n";
      if (quill::shell::is_script_path(key)) {
        hashes << "    \"'sha256-" << sha256_b64(bytes) << "'\",  // " << key << "\n";
        ++script_count;
      }
    }

    std::ostringstream cc;
    cc << "// Generated by assetgen from the web build output. Do not edit.\n"
       << "#include \"shell/assets.h\"\n\n";
    if (!files.empty()) {
      cc << "__asm__(\n    " << c_string(".pushsection .rodata.quill_assets,\"a\",@progbits\n.balign 16\n")
         << "\n" << asm_part.str() << "    " << c_string(".popsection\n") << ");\n\n";
      cc << "extern \"C\" {\n";
      for (std::size_t i = 0; i < files.size(); ++i)
        cc << "extern const unsigned char " << prefix << i << "[];\n";
      cc << "}\n\n";
    }
    cc << "namespace " << opt["--namespace"] << " {\nnamespace {\n"
       << "constexpr quill::shell::AssetEntry kEntries[] = {\n"
       << (files.empty() ? "    {\"\", \"\", nullptr, 0, 0},\n" : entries.str()) << "};\n"
       << "constexpr std::string_view kScriptHashes[] = {\n"
       << (script_count ? hashes.str() : "    \"\",\n") << "};\n"
       << "}  // namespace\n\n"
       << "quill::shell::AssetTable " << opt["--function"] << "() {\n"
       << "  return {kEntries, " << files.size() << ", kScriptHashes, " << script_count << "};\n"
       << "}\n}  // namespace " << opt["--namespace"] << "\n";
    write_if_changed(opt["--output"], cc.str());
    std::cout << "assetgen: " << files.size() << " files, " << script_count << " scripts\n";
  } catch (const std::exception& e) {
    std::cerr << "assetgen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
