// Reading the server's records and writing them for the page.
#include <gmock/gmock.h>

#include "admin/admin_request.h"
#include "admin/records.h"

namespace quill::admin {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// want: the page's JSON, or for a refusal the reader's message it must carry.
struct Case {
  // The raw answer text handed to the reader, also used to label failures.
  const char* body;
  bool ok;
  std::string want;
};

// T must be named by the caller, as it cannot be deduced from the cases. Each body goes through
// read_answer<T>, and the outcome is compared with the page's exact JSON or with parts of the
// error.
template <class T>
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto r = read_answer<T>(c.body);
    // A wrong outcome ends the table here, because reading the value of a refusal or the error of
    // a success would make no sense. The message prints whichever of the two is present.
    // Mismatched text further down lets the remaining cases run.
    ASSERT_EQ(r.ok(), c.ok) << (r ? *r : r.error());
    if (c.ok) {
      EXPECT_EQ(*r, c.want);
    } else {
      // The fixed prefix is tested apart from the reader's message, so a case needs to give only
      // the part that matters to it.
      EXPECT_THAT(r.error(), StartsWith("Invalid response: error decoding response body: "));
      EXPECT_THAT(r.error(), HasSubstr(c.want));
    }
  }
}

// The expected output when only the code is known: the five optional fields are written as null
// rather than left out.
constexpr const char* kNoInvite =
    R"({"code":"A","gameId":null,"assignedEmail":null,"createdAt":null,"usedAt":null,"usedByAccountId":null})";

// A record may come as an object or as an array in field order. An object may omit optional fields
// and carry unknown ones, but an array needs exactly six elements: five give a length error, seven
// "trailing characters". Output follows the fixed field order whatever the input order.
TEST(AdminRecords, InviteCodeList) {
  check<std::vector<InviteCode>>({
      {"[]", true, "[]"},
      {R"( [{"usedAt":null,"extra":{"x":[1]},"code":"A"}] )", true, std::string("[") + kNoInvite + "]"},
      {R"([{"code":"A","gameId":"g","assignedEmail":"e","createdAt":"t1","usedAt":"t2","usedByAccountId":"u"}])",
       true,
       R"([{"code":"A","gameId":"g","assignedEmail":"e","createdAt":"t1","usedAt":"t2","usedByAccountId":"u"}])"},
      {R"([["A",null,null,null,null,null]])", true, std::string("[") + kNoInvite + "]"},
      {R"([["A",null,null,null,null]])", false,
       "invalid length 5, expected struct InviteCode with 6 elements"},
      {R"([["A",null,null,null,null,null,null]])", false, "trailing characters"},
      {R"([{"gameId":"g"}])", false, "missing field `code`"},
      {R"([{"code":null}])", false, "invalid type: null, expected a string"},
      {R"([{"code":"A","createdAt":5}])", false, "invalid type: integer `5`, expected a string"},
      {R"([{"code":"A","code":"B"}])", false, "duplicate field `code`"},
      {R"(["A"])", false, "invalid type: string \"A\", expected struct InviteCode"},
      {R"({"invites":[]})", false, "expected a sequence"},
      {R"([{"code":"A"}] x)", false, "trailing characters"},
      // One bad element fails the whole list.
      {R"([{"code":"A"},{"code":1}])", false, "invalid type"},
  });
}

// All three fields are required and null does not stand in for any boolean: "alreadyAdmin" refuses
// null and the string "true" alike. An empty body is reported as an early end of input.
TEST(AdminRecords, PromoteAdminResult) {
  check<PromoteAdminResult>({
      {R"({"alreadyAdmin":true,"role":"admin","email":"e","x":1})", true,
       R"({"email":"e","role":"admin","alreadyAdmin":true})"},
      {R"(["e","admin",false])", true, R"({"email":"e","role":"admin","alreadyAdmin":false})"},
      {R"(["e","admin"])", false, "struct PromoteAdminResult with 3 elements"},
      {R"({"email":"e","role":"admin"})", false, "missing field `alreadyAdmin`"},
      {R"({"email":"e","role":"admin","alreadyAdmin":null})", false, "expected a boolean"},
      {R"({"email":"e","role":"admin","alreadyAdmin":"true"})", false, "expected a boolean"},
      {R"("e")", false, "expected struct PromoteAdminResult"},
      {"", false, "EOF while parsing a value"},
  });
}

// The unknown "count" is read past and does not reach the page. A null list is refused as the
// wrong type, a different error from a list that is absent.
TEST(AdminRecords, CreateInvitesResult) {
  check<CreateInvitesResult>({
      {R"({"gameId":"g","invites":["a","b","c"],"count":3})", true,
       R"({"gameId":"g","invites":["a","b","c"]})"},
      {R"({"gameId":"g","invites":null})", false, "expected a sequence"},
      {R"({"gameId":"g"})", false, "missing field `invites`"},
      {R"({"gameId":"g","gameId":"h","invites":[]})", false, "duplicate field `gameId`"},
  });
}

// Entitlements keep the order the server sent: "b" before "a" comes out unsorted. One element of
// the wrong type refuses the whole record.
TEST(AdminRecords, EntitlementListResult) {
  check<EntitlementListResult>({
      {R"(["e",["b","a"]])", true, R"({"email":"e","entitlements":["b","a"]})"},
      {R"(["e"])", false, "invalid length 1, expected struct EntitlementListResult with 2 elements"},
      {R"({"email":"e","entitlements":["a",1]})", false, "invalid type: integer `1`, expected a string"},
      {R"({"email":null,"entitlements":[]})", false, "expected a string"},
  });
}

// "granted" and "revoked" may each be null or absent, and both are then written as null. When
// several required fields are missing, the first in field order is named: with only "gameId"
// present, the error is about "email".
TEST(AdminRecords, EntitlementChangeResult) {
  check<EntitlementChangeResult>({
      {R"({"email":"e","gameId":"g","granted":null,"entitlements":[]})", true,
       R"({"email":"e","gameId":"g","granted":null,"revoked":null,"entitlements":[]})"},
      {R"({"revoked":true,"granted":false,"entitlements":["g"],"gameId":"g","email":"e","x":null})", true,
       R"({"email":"e","gameId":"g","granted":false,"revoked":true,"entitlements":["g"]})"},
      {R"(["e","g",true,null,["g"]])", true,
       R"({"email":"e","gameId":"g","granted":true,"revoked":null,"entitlements":["g"]})"},
      {R"(["e","g",true,null])", false, "struct EntitlementChangeResult with 5 elements"},
      {R"(["e","g",true,null,[],1])", false, "trailing characters"},
      {R"({"email":"e","gameId":"g"})", false, "missing field `entitlements`"},
      {R"({"gameId":"g"})", false, "missing field `email`"},
      {R"({"email":"e","gameId":"g","granted":"yes","entitlements":[]})", false, "expected a boolean"},
  });
}

// The counts are optional but must fit 32 unsigned bits: 4294967295 passes, while 4294967296 and
// -1 are refused with the value quoted. Notation matters as well as value, so 2e3 is refused
// although it equals 2000. A count of 0 stays 0 and is not turned into null. "success":false is
// still a readable record, so it is passed on with its message and is not an error.
TEST(AdminRecords, CardDataUploadResult) {
  check<CardDataUploadResult>({
      {R"({"success":false,"message":"bad csv"})", true,
       R"({"success":false,"totalCards":null,"insertedSkus":null,"removedCards":null,"message":"bad csv"})"},
      {R"({"removedCards":0,"insertedSkus":4294967295,"totalCards":7,"success":true,"more":1})", true,
       R"({"success":true,"totalCards":7,"insertedSkus":4294967295,"removedCards":0,"message":null})"},
      {R"([true,1,null,2,null])", true,
       R"({"success":true,"totalCards":1,"insertedSkus":null,"removedCards":2,"message":null})"},
      {R"([true,1,null,2])", false, "invalid length 4, expected struct CardDataUploadResult with 5 elements"},
      {R"([true,1,null,2,null,null])", false, "trailing characters"},
      {R"({"totalCards":1})", false, "missing field `success`"},
      {R"({"success":null})", false, "expected a boolean"},
      {R"({"success":true,"totalCards":-1})", false, "invalid value: integer `-1`, expected u32"},
      {R"({"success":true,"totalCards":1.5})", false, "expected u32"},
      {R"({"success":true,"insertedSkus":2e3})", false, "expected u32"},
      {R"({"success":true,"removedCards":4294967296})", false,
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"success":true,"message":5})", false, "expected a string"},
      {R"("ok")", false, "expected struct CardDataUploadResult"},
  });
}

}  // namespace
}  // namespace quill::admin
