/*
 * Checks read_struct, which fills a struct from a StructSpec that lists, for each field, its name,
 * whether it is required and a function that reads its value. The same spec accepts an object with
 * members in any order, or an array giving the fields by position in spec order. outcome runs
 * read_struct and then finish, and prints the struct as name/count/tags so each case fits on one
 * line.
 */
#include "core/json/struct_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillock::json {
namespace {

// A struct with a required text, an optional count and a list of texts; the
// array form may stop after the first member.
struct Pair {
  std::string name;
  // The default 7 shows in the output whenever count is left out.
  std::uint64_t count = 7;
  std::vector<std::string> tags;
};

// The trailing 1 goes with the array form stopping after the first member; array elements fill the
// entries in the order listed here.
constexpr StructSpec<Pair, 3> kPairSpec = {
    "struct Pair",
    {{
        {"name", true, [](Reader& r, Pair& p) { return r.read_string(p.name); }},
        {"count", false,
         [](Reader& r, Pair& p) -> Expected<void> {
           // read_u64 returns the number rather than writing in place, so it is unwrapped here,
           // unlike read_string.
           auto n = r.read_u64();
           if (!n) return std::unexpected(std::move(n.error()));
           p.count = *n;
           return {};
         }},
        {"tags", false,
         [](Reader& r, Pair& p) {
           // read_sequence takes a reader for one element, so the same helper serves lists of any
           // element type.
           return read_sequence(r, p.tags, [](Reader& e, std::string& tag) { return e.read_string(tag); });
         }},
    }},
    1};

// "<name>/<count>/<tags joined by +>" or "error: <description at place>".
std::string outcome(std::string_view text) {
  Reader reader(text);
  Pair p;
  if (auto r = read_struct(reader, kPairSpec, p); !r) return "error: " + r.error().to_string();
  if (auto r = reader.finish(); !r) return "error: " + r.error().to_string();
  std::string tags;
  for (const std::string& t : p.tags) tags += (tags.empty() ? "" : "+") + t;
  return p.name + "/" + std::to_string(p.count) + "/" + tags;
}

TEST(ReadStructTest, ObjectAndArrayForms) {
  static const struct {
    const char* name;
    const char* text;
    const char* outcome;
  } cases[] = {
      {"any order", R"({"tags":["a","b"],"name":"n","count":3})", "n/3/a+b"},
      {"optional left out", R"({"name":"n"})", "n/7/"},
      {"unknown skipped whole", R"({"x":{"name":1},"name":"n","y":[1]})", "n/7/"},
      {"names are exact", R"({"Name":"N","name":"n"})", "n/7/"},
      {"repeat refused", R"({"name":"n","name":"m"})", "error: duplicate field `name` at line 1 column 19"},
      {"escaped name", R"({"n\u0061me":"n","count":2})", "n/2/"},
      {"escaped repeat refused", R"({"name":"n","na\u006de":"m"})",
       "error: duplicate field `name` at line 1 column 24"},
      {"non-ASCII name skipped", R"({"名":1,"name":"n"})", "n/7/"},
      {"bad escape in a name", R"({"na\qme":"n"})", "error: invalid escape at line 1 column 6"},
      {"required missing", R"({"count":1})", "error: missing field `name` at line 1 column 11"},
      {"member type", R"({"name":5})",
       "error: invalid type: integer `5`, expected a string at line 1 column 9"},
      {"full array", R"(["n",3,["a"]])", "n/3/a"},
      {"array stops after required", R"(["n"])", "n/7/"},
      {"array too short", R"([])",
       "error: invalid length 0, expected struct Pair with 3 elements at line 1 column 2"},
      {"array too long", R"(["n",3,[],4,5])",
       "error: invalid length 5, expected fewer elements in array at line 1 column 14"},
      {"list of another type", R"({"name":"n","tags":"a"})",
       "error: invalid type: string \"a\", expected a sequence at line 1 column 22"},
      {"struct of another type", R"("n")",
       "error: invalid type: string \"n\", expected struct Pair at line 1 column 3"},
      {"nothing", "", "error: EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.outcome) << c.name;
}

// Every length up to 24 is tried, with a change at each position, so a comparison that skipped
// bytes or ignored length would fail.
TEST(ReadStructTest, SameNameComparesEveryByte) {
  for (std::size_t n = 0; n <= 24; ++n) {
    const std::string a(n, 'm');
    EXPECT_TRUE(same_name(a, std::string(n, 'm'))) << n;
    EXPECT_FALSE(same_name(a, std::string(n + 1, 'm'))) << n;
    for (std::size_t k = 0; k < n; ++k) {
      std::string b = a;
      b[k] = 'n';
      EXPECT_FALSE(same_name(a, b)) << n << " " << k;
    }
  }
}

// A count of one takes the singular word.
TEST(ReadStructTest, ShortArrayTextCountsElements) {
  EXPECT_EQ(elements_expected("struct Folder", 1), "struct Folder with 1 element");
  EXPECT_EQ(elements_expected("struct Record", 11), "struct Record with 11 elements");
}

}  // namespace
}  // namespace quillock::json
