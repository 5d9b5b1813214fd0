// The overwrite question's texts: the help.
#include "app/overwrite_texts.h"

#include <gtest/gtest.h>

namespace tovask {
namespace {

TEST(OverwriteHelpTest, SevenLinesJoined) {
  EXPECT_EQ(OverwriteHelpText(),
            "是：覆盖当前文件\r\n否：保留当前文件\r\n全部选是：全部覆盖\r\n全部选否：全部保留\r\n"
            "取消：取消解压操作\r\n重命名：使用新的名字解压\r\n全部重命名：自动生成新的文件名");
  EXPECT_EQ(OverwriteHelpText("\n"),
            "是：覆盖当前文件\n否：保留当前文件\n全部选是：全部覆盖\n全部选否：全部保留\n"
            "取消：取消解压操作\n重命名：使用新的名字解压\n全部重命名：自动生成新的文件名");
}

}  // namespace
}  // namespace tovask
