// docs/reference.md against the plugin itself: every class the plugin registers has a
// section of its own, every declaration of its methods and properties, read back from
// its class records through the substitute host, stands in that section verbatim, and
// the section lists nothing the class does not declare. So the reference and the class
// records cannot drift apart; a method is marked "(assignable)" there exactly when a program
// may assign through it, as the class listing marks it. Each section's example runs, with
// the leak check, and prints exactly the output written under it. The self-check routines
// it documents must be exported.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "interpreter/run_program.h"
#include "tests/support/plugin_test.h"

namespace {

// A program in a "```basic" block and the output in the "```text" block after it.
struct Example {
  std::string program;
  std::string output;
};

// What the reference lists for one class: the text of its section, the declarations its
// "### Properties" and "### Methods" lists begin their items with ("- `...`"), and its
// examples.
struct Section {
  std::string text;
  std::set<std::string> properties;
  std::set<std::string> methods;
  std::set<std::string> assignable;  // the methods marked "(assignable)" after the declaration
  std::vector<Example> examples;
};

std::map<std::string, Section> sectionsOf(const std::string& path) {
  std::ifstream file(path);
  EXPECT_TRUE(file.good()) << "cannot read " << path;
  std::map<std::string, Section> sections;
  Section* section = nullptr;
  std::set<std::string>* list = nullptr;
  std::string* block = nullptr;  // the code block being read, if any
  std::string line;
  while (std::getline(file, line)) {
    if (block != nullptr) {
      if (line == "```")
        block = nullptr;
      else
        *block += line + "\n";
    } else if (line == "```basic" && section != nullptr) {
      section->examples.push_back({});
      block = &section->examples.back().program;
    } else if (line == "```text" && section != nullptr && !section->examples.empty()) {
      block = &section->examples.back().output;
    } else if (line.starts_with("## ")) {
      section = &sections[line.substr(3)];
      list = nullptr;
    } else if (line == "### Properties" && section != nullptr) {
      list = &section->properties;
    } else if (line == "### Methods" && section != nullptr) {
      list = &section->methods;
    } else if (line.starts_with("### ")) {
      list = nullptr;
    } else if (list != nullptr && line.starts_with("- `")) {
      size_t end = line.find('`', 3);
      if (end != std::string::npos) {
        list->insert(line.substr(3, end - 3));
        if (list == &section->methods &&
            line.compare(end + 1, std::string::npos, " (assignable)") == 0)
          section->assignable.insert(line.substr(3, end - 3));
      }
    }
    if (section != nullptr) section->text += line + "\n";
  }
  return sections;
}

std::string propertyDeclaration(const host::PropertyInfo& property) {
  return property.name + " as " + property.typeName;
}

TEST_F(PluginTest, ReferenceDocumentsEveryRegisteredDeclaration) {
  std::map<std::string, Section> sections = sectionsOf(REFERENCE_DOC_PATH);
  ASSERT_FALSE(host.classes().empty());
  for (const host::ClassInfo& cls : host.classes()) {
    SCOPED_TRACE(cls.name);
    auto found = sections.find(cls.name);
    if (found == sections.end()) {
      ADD_FAILURE() << "no section \"## " << cls.name << "\" in the reference";
      continue;
    }
    const Section& section = found->second;
    std::set<std::string> declared;
    for (const host::PropertyInfo& property : cls.properties) {
      std::string declaration = propertyDeclaration(property);
      declared.insert(declaration);
      EXPECT_TRUE(section.properties.count(declaration)) << "property `" << declaration << "` is not listed";
    }
    for (const std::string& listed : section.properties)
      EXPECT_TRUE(declared.count(listed)) << "listed property `" << listed << "` is not declared";

    declared.clear();
    for (const host::MethodInfo& method : cls.methods) {
      declared.insert(method.declaration);
      EXPECT_TRUE(section.methods.count(method.declaration))
          << "method `" << method.declaration << "` is not listed";
      // The class listing's [assignable]: a setter, or a last parameter that assigns.
      bool assignable = method.setFunction != 0 || host::assignsLast(method);
      EXPECT_EQ(section.assignable.count(method.declaration) == 1, assignable)
          << "method `" << method.declaration << "` is " << (assignable ? "" : "not ")
          << "assignable, and the reference should " << (assignable ? "" : "not ")
          << "mark it \"(assignable)\"";
    }
    for (const std::string& listed : section.methods)
      EXPECT_TRUE(declared.count(listed)) << "listed method `" << listed << "` is not declared";
  }
}

// Each example in a host of its own, as plugin-host runs it, with the leak check.
TEST(ReferenceExamples, RunAndPrintWhatTheReferenceSays) {
  std::map<std::string, Section> sections = sectionsOf(REFERENCE_DOC_PATH);
  host::Host classes;
  classes.start();
  for (const host::ClassInfo& cls : classes.classes()) {
    SCOPED_TRACE(cls.name);
    auto found = sections.find(cls.name);
    if (found == sections.end()) continue;  // reported by the test above
    EXPECT_FALSE(found->second.examples.empty()) << "no example";
    for (const Example& example : found->second.examples) {
      host::Host host;
      ASSERT_EQ(host.start(), 0);
      std::ostringstream out, err;
      interpreter::RunOptions options;
      options.check = true;
      int status = interpreter::runProgram(host, example.program, cls.name + " example", options, out, err);
      EXPECT_EQ(status, 0) << err.str();
      EXPECT_EQ(err.str(), "");
      EXPECT_EQ(out.str(), example.output) << example.program;
    }
  }
}

TEST_F(PluginTest, ReferenceDocumentsTheExportedSelfCheckRoutines) {
  std::map<std::string, Section> sections = sectionsOf(REFERENCE_DOC_PATH);
  auto found = sections.find("Self-check routines");
  ASSERT_NE(found, sections.end()) << "no section \"## Self-check routines\" in the reference";
  for (const char* routine : {"DM_Ma_SelfCheck", "DM_Sp_SelfCheck", "DM_OS_SelfCheck", "DM_SelfCheck"}) {
    EXPECT_NE(host.symbol(routine), nullptr) << routine << " is not exported";
    EXPECT_NE(found->second.text.find(std::string("`") + routine + "`"), std::string::npos)
        << routine << " is not documented";
  }
}

}  // namespace
