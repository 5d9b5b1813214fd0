// IniFile: the parser the message file is read with.
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tovask::platform {
namespace {

// Section and key names ignore case and surrounding blanks, while values keep theirs and split
// only at the first "=". The first line for a key wins, even when its section is opened again
// later and even when that line cannot be decoded. A file that starts with the UTF-8 byte-order
// mark is read as UTF-8, and any other as GBK. Lines before the first section belong to no
// section.
TEST(IniFileTest, ParsesAsTheMessageFileIsRead) {
  const struct {
    const char* label;
    std::string_view content;
    std::string_view section;
    std::string_view key;
    std::string_view expected;
  } cases[] = {
      {"LF lines", "[Error]\n1=one\n2=two\n", "Error", "2", "two"},
      {"CR LF lines", "[Error]\r\n1=one\r\n2=two\r\n", "Error", "1", "one"},
      {"names ignore case", "[eRRor]\r\nAbc=x\r\n", "ERROR", "aBC", "x"},
      {"blanks around names", "  [ Error ]  \n  7 =v\n", "Error", "7", "v"},
      {"value keeps its blanks", "[Error]\n1= a b \n", "Error", "1", " a b "},
      {"missing key", "[Error]\n1=one\n", "Error", "3", "default"},
      {"missing section", "[Title]\n1=one\n", "Error", "1", "default"},
      {"key in another section", "[Title]\n5=t\n[Error]\n1=e\n", "Error", "5", "default"},
      {"after another section", "[Error]\n1=e\n[Title]\n5=t\n", "Title", "5", "t"},
      {"text before the first section", "5=pre\n[Error]\n1=e\n", "Error", "5", "default"},
      {"value holding =", "[Error]\n1=a=b==c\n", "Error", "1", "a=b==c"},
      {"first key wins", "[Error]\n1=first\n1=second\n", "Error", "1", "first"},
      {"empty value", "[Error]\n1=\n2=two\n", "Error", "1", ""},
      {"last line without line end", "[Error]\n1=last", "Error", "1", "last"},
      {"key is not a prefix", "[Error]\n10=ten\n", "Error", "1", "default"},
      {"section is not a prefix", "[Errors]\n1=x\n", "Error", "1", "default"},
      {"line without =", "[Error]\n1\n1=x\n", "Error", "1", "x"},
      {"section opened twice", "[Error]\n1=a\n[Title]\n2=t\n[error]\n1=b\n2=c\n", "Error", "2",
       "c"},
      {"first key of a section opened twice", "[Error]\n1=a\n[error]\n1=b\n", "Error", "1", "a"},
      {"undecodable first key hides a later one", "[Error]\n1=\x81\x20\n1=ok\n", "Error", "1",
       "default"},
      {"UTF-8 with BOM", "\xEF\xBB\xBF[Error]\r\n1=打开文件 %1% 失败！\r\n", "Error", "1",
       "打开文件 %1% 失败！"},
      {"GBK value", "[Error]\r\n1=\xD6\xD0\xCE\xC4\xA3\xA1\r\n", "Error", "1", "中文！"},
      // Without the byte-order mark the file is GBK; UTF-8 "中" is no valid GBK sequence.
      {"UTF-8 without BOM is GBK", "[Error]\n1=中\n", "Error", "1", "default"},
      {"undecodable value", "[Error]\n1=\x81\x20\n2=ok\n", "Error", "1", "default"},
      {"undecodable other line", "[Error]\n1=\x81\x20\n2=ok\n", "Error", "2", "ok"},
      // 0x81 0x5D is one GBK character whose second byte is "]".
      {"GBK section name holding ]", "[A\x81\x5D]\n1=v\n", "A\xE4\xB9\x9A", "1", "v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Value gives an empty optional for a missing or undecodable value; value_or turns that into
    // "default", so each case states one expected string.
    EXPECT_EQ(IniFile::Parse(c.content).Value(c.section, c.key).value_or("default"), c.expected);
  }
}

}  // namespace
}  // namespace tovask::platform
