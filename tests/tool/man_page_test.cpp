// The man page kept in the repository documents every option --help lists.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "tests/tool/run_tool.h"

namespace vdtest {
namespace {

// The page's text without roff escapes for hyphens and fonts.
std::string manText() {
  std::ifstream in(VDCHORUS_MAN_PAGE);
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  s = std::regex_replace(s, std::regex(R"(\\f[BIRP])"), "");
  s = std::regex_replace(s, std::regex(R"(\\-)"), "-");
  return s;
}

TEST(ManPage, ListsEveryOptionOfTheHelp) {
  const ToolRun help = runTool({"--help"});
  ASSERT_EQ(help.status, 0);
  const std::string page = manText();
  ASSERT_FALSE(page.empty()) << "no man page at " << VDCHORUS_MAN_PAGE;
  // Option lines of the help: "  -j, --jobs N   ..." or "  --set NAME=VALUE  ...".
  const std::regex optionLine(R"(^  (-[a-zA-Z])?(, )?(--[a-z][a-z-]*)?)");
  const std::regex optionWord(R"(-{1,2}[a-zA-Z][a-z-]*)");
  std::istringstream lines(help.out);
  int seen = 0;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, optionLine) || m.length(0) <= 2) continue;
    const std::string head = m.str(0);
    for (auto w = std::sregex_iterator(head.begin(), head.end(), optionWord);
         w != std::sregex_iterator(); ++w) {
      ++seen;
      const std::string option = w->str();
      // As a word of its own: not a prefix of a longer option.
      const std::regex inPage("(^|[^a-z-])" + option + "([^a-z-]|$)");
      EXPECT_TRUE(std::regex_search(page, inPage)) << option << " is not in the man page";
    }
  }
  EXPECT_GT(seen, 0) << "no options found in --help:\n" << help.out;
}

}  // namespace
}  // namespace vdtest
