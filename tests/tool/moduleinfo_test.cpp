// The bundle's moduleinfo.json says exactly what the loaded factory reports,
// read the way a host reads it (getClassInfoUnicode; an empty class vendor
// meaning the factory's vendor), with only the keys hosts know.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host/describe.h"
#include "host/text.h"
#include "tests/support/loaded_module.h"
#include "tests/tool/json_value.h"

namespace vdtest {
namespace {

using ModuleInfoTest = LoadedModule;

// An empty string gives no parts at all, so a class without subcategories compares equal to an
// empty list. "A|B" gives two parts, and a trailing '|' adds no empty one, because getline stops
// at the end of the stream.
std::vector<std::string> split(const std::string& joined) {
  std::vector<std::string> parts;
  std::stringstream in(joined);
  for (std::string part; std::getline(in, part, '|');) parts.push_back(part);
  return parts;
}

// A null array gives an empty list, so a class may leave out "Sub Categories" when the factory
// reports none.
std::vector<std::string> strings(const JsonValue* array) {
  std::vector<std::string> out;
  if (array) {
    for (const JsonValue& v : array->items) out.push_back(v.text);
  }
  return out;
}

// A missing key and a value that is not a string both give the marker "<missing>", so a comparison
// fails with a readable message and no null is dereferenced.
std::string text(const JsonValue* v) {
  return v && v->kind == JsonValue::Kind::String ? v->text : "<missing>";
}
// The same idea for numbers: -1 stands for a missing or non-numeric value and fails against any
// other number the factory reports.
double number(const JsonValue* v) {
  return v && v->kind == JsonValue::Kind::Number ? v->number : -1;
}

// ASSERT guards what later lines dereference or index; EXPECT is used for plain field comparisons,
// so one run can show several differences.
TEST_F(ModuleInfoTest, AgreesWithTheFactory) {
  std::ifstream file(builtBundle() + "/Contents/Resources/moduleinfo.json");
  ASSERT_TRUE(file) << "no moduleinfo.json in the bundle";
  std::stringstream content;
  content << file.rdbuf();
  JsonValue info;
  std::string error;
  ASSERT_TRUE(parseJson(content.str(), &info, &error)) << error;

  // Comparing whole lists fixes the order of the keys too, and an extra key fails as much as a
  // missing one.
  EXPECT_EQ(info.keys(), (std::vector<std::string>{"Name", "Version", "Factory Info", "Classes"}));
  EXPECT_EQ(text(info.find("Name")), "vdchorus");

  vst3::PFactoryInfo factoryInfo{};
  ASSERT_EQ(factory->vtbl->getFactoryInfo(factory, &factoryInfo), vst3::kResultOk);
  const JsonValue* fi = info.find("Factory Info");
  ASSERT_TRUE(fi);
  EXPECT_EQ(fi->keys(), (std::vector<std::string>{"Vendor", "URL", "E-Mail", "Flags"}));
  EXPECT_EQ(text(fi->find("Vendor")), factoryInfo.vendor);
  EXPECT_EQ(text(fi->find("URL")), factoryInfo.url);
  EXPECT_EQ(text(fi->find("E-Mail")), factoryInfo.email);
  const JsonValue* flags = fi->find("Flags");
  ASSERT_TRUE(flags);
  const struct {
    const char* key;
    int32_t bit;
  } kFlags[] = {{"Unicode", 16}, {"Classes Discardable", 1}, {"Component Non Discardable", 8}};
  // Collects the bits the file declares true. With "Unicode" and "Classes Discardable" true it
  // becomes 16 | 1 = 17.
  int32_t described = 0;
  for (const auto& f : kFlags) {
    const JsonValue* v = flags->find(f.key);
    if (v) {
      EXPECT_EQ(v->kind, JsonValue::Kind::Bool) << f.key;
      EXPECT_EQ(v->boolean, (factoryInfo.flags & f.bit) != 0) << f.key;
      if (v->boolean) described |= f.bit;
    } else {
      // A flag may be left out of the file only while the factory has its bit clear.
      EXPECT_EQ(factoryInfo.flags & f.bit, 0) << f.key << " is set but not described";
    }
  }
  // Catches what the loop cannot: a bit set in the factory that has no row in kFlags never reaches
  // described, so the two values differ.
  EXPECT_EQ(described, factoryInfo.flags);
  EXPECT_EQ(flags->members.size(), flags->keys().size());

  const JsonValue* classes = info.find("Classes");
  ASSERT_TRUE(classes);
  // Must hold before the loop, which uses the factory's class index to index the JSON array.
  ASSERT_EQ(static_cast<int32_t>(classes->items.size()), factory->vtbl->countClasses(factory));
  for (int32_t i = 0; i < factory->vtbl->countClasses(factory); ++i) {
    SCOPED_TRACE("class " + std::to_string(i));
    vst3::PClassInfoW c{};
    ASSERT_EQ(factory->vtbl->getClassInfoUnicode(factory, i, &c), vst3::kResultOk);
    const JsonValue& j = classes->items[static_cast<size_t>(i)];
    for (const std::string& key : j.keys()) {
      static const std::set<std::string> known = {
          "CID",        "Category",       "Name",        "Vendor",      "Version",
          "SDKVersion", "Sub Categories", "Class Flags", "Cardinality", "Snapshots"};
      EXPECT_TRUE(known.count(key)) << "unknown key " << key;
    }
    EXPECT_EQ(text(j.find("CID")), vdhost::uidText(c.cid));
    EXPECT_EQ(text(j.find("Category")), c.category);
    EXPECT_EQ(text(j.find("Name")), vdhost::toUtf8(c.name, 64));
    const std::string vendor = vdhost::toUtf8(c.vendor, 64);
    EXPECT_EQ(text(j.find("Vendor")), vendor.empty() ? std::string(factoryInfo.vendor) : vendor);
    EXPECT_EQ(text(j.find("Version")), vdhost::toUtf8(c.version, 64));
    EXPECT_EQ(text(j.find("SDKVersion")), vdhost::toUtf8(c.sdkVersion, 64));
    EXPECT_EQ(strings(j.find("Sub Categories")), split(c.subCategories));
    EXPECT_EQ(number(j.find("Class Flags")), c.classFlags);
    EXPECT_EQ(number(j.find("Cardinality")), c.cardinality);
    // The file has a single top-level version, and it is held to the version of class 0; the other
    // classes are checked only against their own entries.
    if (i == 0) {
      EXPECT_EQ(text(info.find("Version")), vdhost::toUtf8(c.version, 64));
    }
  }
}

}  // namespace
}  // namespace vdtest
