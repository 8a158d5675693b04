// Writes the compiled description of the customers application as four
// resource files, for the build to pack into the program:
// customers_desc <folder>.
#include "tools/builders/description_builder.h"
#include "tools/customers/customer_layout.h"

namespace {

descbuild::Description Customers() {
  using namespace customers;
  descbuild::Description d;
  d.version = 0x60000;
  d.base_name = "Customers;CUST";
  d.size_classes = {32, 64, 128, 512};
  // Field types: 2 a 32-bit number, 8 a C string. Key types: 2 and 0.
  d.types = {{"Customer;CUSTOMER",
              1,
              {{"Number", kNumberAt, 4, 1, 2, 1},
               {"Name", kNameAt, kNameLength, 1, 8, 2},
               {"City", kCityAt, kCityLength, 1, 8, 3},
               {"Balance", kBalanceAt, 4, 1, 2, 4}}}};
  d.files = {{kRecordLength, {}, 0, 100}};
  d.vracs = {};
  d.indexes = {{"ByNumber;NUM", kFile, 0x02, {{kNumberAt, 4, 2}}, 300},
               {"ByCity;CITY", kFile, 0, {{kCityAt, kCityLength, 0}}, 301}};
  return d;
}

}  // namespace

int main(int argc, char** argv) { return descbuild::GeneratorMain(argc, argv, Customers(), "customers"); }
