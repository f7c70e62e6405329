/*
 * Parses company manifest text with json::read, guided by each record's json_record field list.
 */
#include "manifest/records/company_manifest.h"

#include "util/json/read.h"

namespace quill::manifest {

Result<CompanyManifest> deserialize_company_manifest(std::string_view text) {
  return json::read<CompanyManifest>(text);
}

}  // namespace quill::manifest
