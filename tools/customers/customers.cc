// An example application of the library: it keeps customers in a database
// of its own, created from the description packed into this program, and
// shows the common record operations: add, find by a unique key, list by a
// key with duplicates, update and delete.
//   customers [folder]   (default: a fresh folder under $TMPDIR)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "capi/zv_acces.h"
#include "capi/zv_api.h"
#include "capi/zv_base.h"
#include "capi/zv_cursor.h"
#include "customer_layout.h"

namespace {

using namespace customers;

// Operations for ZV_Acces. The argument after the operation is a file for write, update and
// delete, and an index for the reads.
enum : int16_t { kWrite = 2, kUpdate = 3, kDelete = 4, kFirst = 5, kNext = 8, kGreaterEqual = 12, kEqual = 17 };
constexpr int32_t kType = 0x44415441, kCreator = 0x5A565443;

struct Customer {
  int32_t number = 0;
  std::string name, city;
  int32_t balance = 0;  // in cents
};

// The record in the application's form, as the description lays it out.
struct Record {
  // Starts zeroed, so text shorter than its field is followed by zeros.
  unsigned char bytes[kRecordLength] = {};

  static Record Of(const Customer& c) {
    Record r;
    std::memcpy(r.bytes + kNumberAt, &c.number, 4);
    // Copies at most 31 characters, which leaves the last byte of the field 0; a longer name is
    // cut. The city keeps 19 in the same way.
    std::strncpy(reinterpret_cast<char*>(r.bytes + kNameAt), c.name.c_str(), kNameLength - 1);
    std::strncpy(reinterpret_cast<char*>(r.bytes + kCityAt), c.city.c_str(), kCityLength - 1);
    std::memcpy(r.bytes + kBalanceAt, &c.balance, 4);
    return r;
  }
  Customer Get() const {
    Customer c;
    std::memcpy(&c.number, bytes + kNumberAt, 4);
    c.name = Text(kNameAt, kNameLength);
    c.city = Text(kCityAt, kCityLength);
    std::memcpy(&c.balance, bytes + kBalanceAt, 4);
    return c;
  }
  std::string Text(uint16_t at, uint16_t length) const {
    const char* p = reinterpret_cast<const char*>(bytes + at);
    // The length bounds the search, so a field filled to its last byte does not run into the next
    // one.
    return std::string(p, strnlen(p, length));
  }
};

void Print(const Customer& c) {
  char balance[24];
  // The sign is printed apart because the quotient loses it for small debts: -50 gives 0 and -50,
  // shown as -0.50. Dividing before abs also keeps the lowest int32_t value from overflowing.
  std::snprintf(balance, sizeof balance, "%s%d.%02d", c.balance < 0 ? "-" : "", std::abs(c.balance / 100),
                std::abs(c.balance % 100));
  std::printf("  %6d  %-24s %-12s %10s\n", c.number, c.name.c_str(), c.city.c_str(), balance);
}

// Treats any nonzero status as a failure. The listing loops therefore call it only for negative
// ones, as a positive status ends their walk normally.
bool Check(int16_t status, const char* what) {
  if (status != 0) std::fprintf(stderr, "customers: %s failed with status %d\n", what, status);
  return status == 0;
}

int16_t NoNotice(int16_t, int16_t, int16_t, int16_t, int32_t, int16_t, int32_t) { return 0; }

// One user of the library for the program's lifetime.
class Library {
 public:
  Library() : status_(ZV_Init(NoNotice, 1, 150, "customers", 0x30001)) {}
  ~Library() {
    // Closes only what was opened: after a failed start there is nothing to end.
    if (status_ == 0) Check(ZV_End(), "closing the library");
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  int16_t status() const { return status_; }

 private:
  int16_t status_;
};

// An open database; closed when it goes.
class Database {
 public:
  explicit Database(const std::string& path) : status_(ZV_Ouvre(nullptr, path.c_str(), 0, 7, kResourceId, &handle_)) {}
  ~Database() {
    if (status_ == 0) Check(ZV_Ferme(handle_), "closing the database");
  }
  // A copy would close the same handle a second time.
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  int16_t status() const { return status_; }
  int16_t handle() const { return handle_; }

 private:
  // Must stay declared before status_: members are initialised in this order, and the opening call
  // in status_'s initialiser fills the handle. The other way round, -1 would overwrite it.
  int16_t handle_ = -1;
  int16_t status_;
};

const Customer kCustomers[] = {
    {1001, "Amelie Durand", "Lyon", 125050},   {1002, "Bruno Keller", "Basel", 4200},
    {1003, "Clara Nunes", "Porto", -1575},     {1004, "David Moreau", "Lyon", 98000},
    {1005, "Elena Ricci", "Torino", 30010},    {1006, "Felix Braun", "Basel", 0},
    {1007, "Greta Lind", "Uppsala", 51299},    {1008, "Hugo Lefevre", "Lyon", 7725},
    {1009, "Ines Almeida", "Porto", 220000},   {1010, "Jonas Weber", "Basel", 15000},
    {1011, "Karin Holm", "Uppsala", 880},      {1012, "Louis Girard", "Lyon", 64500},
};

// Reads the customer of `number` by the unique index; it becomes the
// file's current record.
int16_t FindByNumber(int16_t db, int32_t number, Customer& out) {
  Customer key;
  key.number = number;
  // The same buffer carries the key in and the found record out.
  Record r = Record::Of(key);
  const int16_t status = ZV_Acces(db, kEqual, kByNumber, r.bytes);
  if (status == 0) out = r.Get();
  return status;
}

// Starts at the first key not below the city and walks the index until another city or the end
// comes up. A city without customers prints a count of 0 and still succeeds.
bool ListCity(int16_t db, const std::string& city) {
  Customer key;
  key.city = city;
  Record r = Record::Of(key);
  int16_t status = ZV_Acces(db, kGreaterEqual, kByCity, r.bytes);
  int count = 0;
  for (; status == 0 && r.Get().city == city; status = ZV_Acces(db, kNext, kByCity, r.bytes), ++count) Print(r.Get());
  if (status < 0) return Check(status, "reading by city");
  std::printf("  (%d customers in %s)\n", count, city.c_str());
  return true;
}

bool ListAll(int16_t db) {
  Record r;
  int16_t status = ZV_Acces(db, kFirst, kByNumber, r.bytes);
  for (; status == 0; status = ZV_Acces(db, kNext, kByNumber, r.bytes)) Print(r.Get());
  if (status < 0) return Check(status, "reading by number");
  int32_t count = 0;
  // The total comes from the library and not from the lines printed above.
  if (!Check(ZV_GetNbElem(db, kFile, kByNumber, &count), "counting")) return false;
  std::printf("  (%d customers)\n", count);
  return true;
}

// Runs the steps in order and stops at the first failure; the database is then closed by its
// destructor.
bool Run(const std::string& path) {
  if (!Check(ZV_Create(nullptr, path.c_str(), 0, 6, kType, kCreator, 1 << 20, kResourceId), "creating the database"))
    return false;
  std::printf("Created %s\n", path.c_str());
  Database base(path);
  if (!Check(base.status(), "opening the database")) return false;
  const int16_t db = base.handle();

  std::printf("\nAdding %zu customers\n", std::size(kCustomers));
  for (const Customer& c : kCustomers) {
    Record r = Record::Of(c);
    if (!Check(ZV_Acces(db, kWrite, kFile, r.bytes), "adding a customer")) return false;
  }
  Record twice = Record::Of(kCustomers[0]);
  // This status is printed and not checked, because the number is already taken and the refusal is
  // what the step shows.
  std::printf("  adding number %d again is refused: status %d\n", kCustomers[0].number,
              ZV_Acces(db, kWrite, kFile, twice.bytes));

  Customer c;
  std::printf("\nCustomer 1007, by number\n");
  if (!Check(FindByNumber(db, 1007, c), "finding customer 1007")) return false;
  Print(c);
  std::printf("  customer 2000 by number: status %d (no such customer)\n", FindByNumber(db, 2000, c));

  std::printf("\nCustomers in Lyon, by city\n");
  if (!ListCity(db, "Lyon")) return false;

  std::printf("\nCustomer 1003 pays 100.00\n");
  // Reading the customer makes it the current record, which the update below then replaces;
  // another read in between would change the target. The balance goes from -1575 to 8425, shown as
  // 84.25.
  if (!Check(FindByNumber(db, 1003, c), "finding customer 1003")) return false;
  Print(c);
  c.balance += 10000;
  Record updated = Record::Of(c);
  if (!Check(ZV_Acces(db, kUpdate, kFile, updated.bytes), "updating customer 1003")) return false;
  if (!Check(FindByNumber(db, 1003, c), "reading customer 1003 again")) return false;
  Print(c);

  std::printf("\nCustomer 1010 leaves\n");
  if (!Check(FindByNumber(db, 1010, c), "finding customer 1010")) return false;
  Print(c);
  // No record is passed: the delete applies to the current one, set by the search just above.
  if (!Check(ZV_Acces(db, kDelete, kFile, nullptr), "deleting customer 1010")) return false;

  std::printf("\nCustomers in Basel, by city\n");
  if (!ListCity(db, "Basel")) return false;
  std::printf("\nAll customers, by number\n");
  return ListAll(db);
}

std::string FreshFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/customers.XXXXXX";
  // mkdtemp writes the final name over the X characters in the string itself. An empty result
  // tells main that it failed.
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: %s [folder]\n", argv[0]);
    return 2;
  }
  const std::string folder = argc == 2 ? argv[1] : FreshFolder();
  if (folder.empty()) {
    std::perror("customers: cannot make a folder");
    return 1;
  }
  // Declared before Run opens the database, so the database is closed before the library is.
  Library library;
  if (!Check(library.status(), "starting the library")) return 1;
  return Run(folder + "/customers.zv") ? 0 : 1;
}
