// A simulated device of each family, ready to be opened, for the tests that
// run the same checks over every family.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/device_services.h"
#include "sim/hid_bus.h"
#include "sim/sim_filter.h"
#include "support/test_support.h"

namespace zqp::test {

class Rig {
 public:
  virtual ~Rig() = default;
  virtual sim::SimFilter& Filter() = 0;
  virtual const char* Path() const { return kPciPath; }
  virtual IDeviceServices& Services() { return SystemDeviceServices(); }
  // The HID bus the family's services are, if any.
  virtual sim::HidBus* Bus() { return nullptr; }
  // Whatever the family holds besides interface references (HID handles,
  // registrations) has been given back.
  virtual void ExpectNothingHeld() const {}

  Handle Open() { return test::Open(Filter(), Path(), Services()); }
};

struct Family {
  std::string name;
  int type;
  std::function<std::unique_ptr<Rig>()> make;
};

// Every family the library knows, with a device in its usual state (a signal
// present; the HD card on input 1, where the sampling controls exist).
const std::vector<Family>& Families();

// gtest prints a family by its name.
inline void PrintTo(const Family& family, std::ostream* os) {
  *os << family.name;
}
inline std::string FamilyName(const ::testing::TestParamInfo<Family>& info) {
  return info.param.name;
}

}  // namespace zqp::test
