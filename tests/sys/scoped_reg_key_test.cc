// The registry key owner: a key it holds is closed when it goes or takes
// another, and a failed open leaves it holding nothing.

#include "sys/scoped_reg_key.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::wstring TestKeyPath() {
  return L"Software\\VelmoraScopedKeyTest" + std::to_wstring(GetCurrentProcessId());
}

// Querying the value count succeeds only while the handle is still open.
bool Open(HKEY key) {
  DWORD values = 0;
  return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                          nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// Receive hands out the owner's slot for RegCreateKeyExW to fill. A volatile key is not kept when
// the system restarts.
LONG CreateInto(ScopedRegKey* key) {
  return RegCreateKeyExW(HKEY_CURRENT_USER, TestKeyPath().c_str(), 0, nullptr,
                         REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, key->Receive(), nullptr);
}

class ScopedRegKeyTest : public ::testing::Test {
 protected:
  // The tree is deleted after every test, whatever key the test left behind.
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, TestKeyPath().c_str()); }
};

TEST_F(ScopedRegKeyTest, ClosesTheKeyWhenItGoes) {
  HKEY raw = nullptr;
  {
    ScopedRegKey key;
    ASSERT_EQ(ERROR_SUCCESS, CreateInto(&key));
    raw = key.Get();
    ASSERT_TRUE(Open(raw));
  }
  // Once the owner has gone out of scope, the raw copy of its handle no longer works.
  EXPECT_FALSE(Open(raw));
}

TEST_F(ScopedRegKeyTest, ReceivingClosesTheHeldKey) {
  ScopedRegKey key;
  ASSERT_EQ(ERROR_SUCCESS, CreateInto(&key));
  HKEY first = key.Get();
  // Receive closes the held key before handing out its slot and sets the slot to null.
  HKEY* slot = key.Receive();
  EXPECT_FALSE(Open(first));
  EXPECT_EQ(nullptr, *slot);
}

TEST_F(ScopedRegKeyTest, FailedOpenHoldsNothing) {
  ScopedRegKey key;
  EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, (TestKeyPath() + L"\\Missing").c_str(),
                                         0, KEY_READ, key.Receive()));
  // After a failed open the owner must report that it holds no key.
  EXPECT_FALSE(key.IsValid());
}

}  // namespace
