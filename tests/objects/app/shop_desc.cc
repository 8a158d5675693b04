// Writes the compiled description of the shop application as four resource
// files, for the build to pack into the program: shop_desc <folder>.
#include "tests/objects/app/shop_layout.h"
#include "tools/builders/description_builder.h"

namespace {

descbuild::Description Shop() {
  using namespace shop;
  descbuild::Description d;
  d.version = 0x60000;
  d.description_version = 2;
  d.base_name = "Shop;SHOP";
  d.size_classes = {32, 64, 128, 512};
  // Field types: 2 a 32-bit number, 8 a C string. Key type 2.
  d.types = {
      {"Article;ART", 1, {{"Code", 0, 4, 1, 2, 1}, {"Label", 4, 20, 1, 8, 2}}},
      {"Order;ORD", 2, {{"Number", 0, 4, 1, 2, 3}, {"Article", 4, 4, 1, 2, 4}, {"Count", 8, 4, 1, 2, 5}}},
      {"Pair;PAIR", 3, {{"First", 0, 4, 1, 2, 6}, {"Second", 4, 4, 1, 2, 7}}}};
  d.files = {{kArticleLength, {}, 0, 100}, {kOrderLength, {}, 1, 101}};
  d.vracs = {{2, 200}, {2, 201}};
  // Room for two auxiliary fields, which the application defines.
  d.aux = {{4, 2, "A"}, {4, 2, "B"}};
  d.indexes = {{"ByCode;CODE", kArticles, 0x02, {{0, 4, 2}}, 300},
               {"ByNumber;NUM", kOrders, 0x02, {{0, 4, 2}}, 301},
               {"ByArticle;ART", kOrders, 0, {{4, 4, 2}}, 302}};
  return d;
}

}  // namespace

int main(int argc, char** argv) { return descbuild::GeneratorMain(argc, argv, Shop(), "shop"); }
