/*
 * Tests how JSON arguments from the page become message-box and file-chooser requests, including
 * the defaults for omitted keys and the exact error texts for refused values.
 */
#include <gtest/gtest.h>

#include "core/json/reader.h"
#include "shell/facilities/dialog_args.h"

namespace quillock::shell {
namespace {

// Dereferences the reader's result without a check, so every test string must be valid JSON.
json::Value parse(std::string_view text) { return *json::Reader(text).read_value(); }

TEST(DialogArgs, MessageBoxTakesTheButtonsAndKindsThePageSends) {
  auto box = message_box_from_args(
      parse(R"({"message":"删除?","title":null,"kind":"warning","buttons":"OkCancel"})"));
  ASSERT_TRUE(box) << box.error();
  EXPECT_EQ(box->text, "删除?");
  // A null title is treated the same as a missing one.
  EXPECT_FALSE(box->title);
  EXPECT_EQ(box->kind, MessageKind::kWarning);
  EXPECT_EQ(box->buttons, MessageButtons::kOkCancel);
  // Only message is required; kind defaults to info and buttons to a single Ok.
  box = message_box_from_args(parse(R"({"message":"x"})"));
  ASSERT_TRUE(box);
  EXPECT_EQ(box->kind, MessageKind::kInfo);
  EXPECT_EQ(box->buttons, MessageButtons::kOk);

  // Each error names the offending key and the command. For keys with a fixed set of values it
  // lists every accepted value, and there is no three-button set among them.
  const struct {
    const char* args;
    const char* error;
  } refused[] = {
      {"{}",
       "invalid args `message` for command `dialog.message`: command dialog.message missing required key "
       "message"},
      {R"({"message":"x","buttons":"YesNoCancel"})",
       "invalid args `buttons` for command `dialog.message`: unknown value \"YesNoCancel\", expected one of "
       "Ok, "
       "OkCancel, YesNo"},
      {R"({"message":"x","kind":"fatal"})",
       "invalid args `kind` for command `dialog.message`: unknown value \"fatal\", expected one of info, "
       "warning, "
       "error"},
  };
  for (const auto& c : refused) {
    auto r = message_box_from_args(parse(c.args));
    ASSERT_FALSE(r) << c.args;
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(DialogArgs, FileChooserTakesDefaultPathAndFilters) {
  auto save = file_chooser_from_args(
      "save",
      parse(
          R"({"title":"导出","defaultPath":"export.csv","filters":[{"name":"CSV","extensions":["csv"]}]})"));
  ASSERT_TRUE(save) << save.error();
  EXPECT_EQ(save->action, ChooserAction::kSave);
  EXPECT_EQ(save->default_path, "export.csv");
  ASSERT_EQ(save->filters.size(), 1u);
  EXPECT_EQ(save->filters[0].extensions, std::vector<std::string>{"csv"});
  // Opening with directory set to true gives a folder chooser instead of a file-open action.
  auto folder = file_chooser_from_args("open", parse(R"({"directory":true})"));
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->action, ChooserAction::kSelectFolder);

  // A filter without an extensions list is refused, even when it has a name.
  EXPECT_EQ(
      file_chooser_from_args("save", parse(R"({"filters":[{"name":"CSV"}]})")).error(),
      "invalid args `filters` for command `dialog.save`: each filter needs a name and a list of extensions");
  EXPECT_EQ(file_chooser_from_args("open", parse(R"({"defaultPath":"/tmp/a\u0000b"})")).error(),
            "invalid args `defaultPath` for command `dialog.open`: path contains a NUL byte");
}

}  // namespace
}  // namespace quillock::shell
