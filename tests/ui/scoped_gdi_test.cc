// The GDI owners: an object goes with its owner (and not once released or
// moved away), a selection puts the DC's previous object back, and a
// bitmap held by a BitmapDC is free for another DC once that one goes.

#include "ui/scoped_gdi.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace {

// GetObjectType returns 0 for a handle that no longer names a GDI object, so the tests use this to
// tell a deleted object from a live one.
bool Alive(HGDIOBJ object) { return GetObjectType(object) != 0; }

// One GDI object type: a label for failure messages, a factory that makes a fresh object of that
// type, and the OBJ_ code GetObjectType must report for it.
struct Kind {
  const char* name;
  std::function<HGDIOBJ()> make;
  DWORD type;
};

// Both ScopedGdiObject<HGDIOBJ> loops below walk every entry here, so a kind added to this table
// is checked for deletion on scope exit and for survival after release.
const Kind kKinds[] = {
    {"bitmap", [] { return HGDIOBJ(CreateBitmap(4, 4, 1, 32, nullptr)); }, OBJ_BITMAP},
    {"brush", [] { return HGDIOBJ(CreateSolidBrush(RGB(1, 2, 3))); }, OBJ_BRUSH},
    {"pen", [] { return HGDIOBJ(CreatePen(PS_SOLID, 1, RGB(1, 2, 3))); }, OBJ_PEN},
    {"font", [] { return HGDIOBJ(CreateFontW(12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, L"Arial")); },
     OBJ_FONT},
    {"region", [] { return HGDIOBJ(CreateRectRgn(0, 0, 5, 5)); }, OBJ_REGION},
};

TEST(ScopedGdiObjectTest, DeletesTheObjectWhenItGoes) {
  for (const Kind& kind : kKinds) {
    HGDIOBJ raw = nullptr;
    {
      ScopedGdiObject<HGDIOBJ> owner(kind.make());
      raw = owner.get();
      // Asserting the type first makes sure the factory really made an object; a failed creation
      // would give a null handle, which is not alive either, and the check after the scope would
      // pass for nothing.
      ASSERT_EQ(kind.type, GetObjectType(raw)) << kind.name;
    }
    EXPECT_FALSE(Alive(raw)) << kind.name;
  }
}

TEST(ScopedGdiObjectTest, ReleasedObjectOutlivesItsOwner) {
  for (const Kind& kind : kKinds) {
    HGDIOBJ raw = nullptr;
    {
      ScopedGdiObject<HGDIOBJ> owner(kind.make());
      raw = owner.release();
      // After release the owner is empty and converts to false, so its destructor must leave the
      // object alone; the object is deleted by hand below so the test leaks nothing.
      EXPECT_FALSE(owner) << kind.name;
    }
    EXPECT_TRUE(Alive(raw)) << kind.name;
    DeleteObject(raw);
  }
}

TEST(ScopedGdiObjectTest, ResetDeletesWhatWasHeld) {
  ScopedBrush owner(CreateSolidBrush(RGB(1, 2, 3)));
  HBRUSH first = owner.get();
  // Resetting to a second brush must delete the first and keep the new one; resetting to nothing
  // then deletes the second and leaves the owner empty.
  owner.reset(CreateSolidBrush(RGB(4, 5, 6)));
  EXPECT_FALSE(Alive(first));
  EXPECT_TRUE(Alive(owner.get()));
  HBRUSH second = owner.get();
  owner.reset();
  EXPECT_FALSE(Alive(second));
  EXPECT_FALSE(owner);
}

TEST(ScopedGdiObjectTest, MovingHandsOverTheObject) {
  HBITMAP raw = nullptr;
  {
    ScopedBitmap from(CreateBitmap(4, 4, 1, 32, nullptr));
    raw = from.get();
    // Move construction leaves |from| empty, so its destructor must not delete |raw|; move
    // assignment into |target| deletes what |target| held and takes |raw| over, which then goes
    // when |target| leaves the scope.
    ScopedBitmap to(std::move(from));
    EXPECT_FALSE(from);
    EXPECT_EQ(raw, to.get());
    ScopedBitmap target(CreateBitmap(4, 4, 1, 32, nullptr));
    HBITMAP replaced = target.get();
    target = std::move(to);
    EXPECT_FALSE(Alive(replaced));
    EXPECT_TRUE(Alive(raw));
  }
  EXPECT_FALSE(Alive(raw));
}

TEST(ScopedMemoryDCTest, DeletesTheDCWhenItGoes) {
  HDC raw = nullptr;
  {
    ScopedMemoryDC dc(nullptr);
    raw = dc.get();
    ASSERT_EQ(static_cast<DWORD>(OBJ_MEMDC), GetObjectType(raw));
  }
  EXPECT_FALSE(Alive(raw));
}

TEST(ScopedSelectObjectTest, PutsThePreviousObjectBack) {
  ScopedMemoryDC dc(nullptr);
  ScopedPen pen(CreatePen(PS_SOLID, 1, RGB(1, 2, 3)));
  // A fresh memory DC starts with its own default pen; that handle is what the guard must restore
  // when it leaves its scope.
  HGDIOBJ before = GetCurrentObject(dc.get(), OBJ_PEN);
  {
    ScopedSelectObject use_pen(dc.get(), pen.get());
    EXPECT_EQ(pen.get(), GetCurrentObject(dc.get(), OBJ_PEN));
  }
  EXPECT_EQ(before, GetCurrentObject(dc.get(), OBJ_PEN));
}

TEST(ScopedSelectObjectTest, NullObjectKeepsTheDCsOwn) {
  ScopedMemoryDC dc(nullptr);
  HGDIOBJ before = GetCurrentObject(dc.get(), OBJ_FONT);
  {
    // Selecting a null object must change nothing, neither while the guard lives nor after it
    // goes.
    ScopedSelectObject use_font(dc.get(), nullptr);
    EXPECT_EQ(before, GetCurrentObject(dc.get(), OBJ_FONT));
  }
  EXPECT_EQ(before, GetCurrentObject(dc.get(), OBJ_FONT));
}

// A bitmap can be selected into one DC at a time.
TEST(BitmapDCTest, LetsGoOfTheBitmapWhenItGoes) {
  ScopedBitmap bitmap(CreateBitmap(4, 4, 1, 32, nullptr));
  ScopedMemoryDC other(nullptr);
  {
    BitmapDC holder(nullptr, bitmap.get());
    ASSERT_NE(nullptr, holder.get());
    EXPECT_EQ(bitmap.get(), GetCurrentObject(holder.get(), OBJ_BITMAP));
    // While |holder| has the bitmap selected, selecting it into a second DC fails and SelectObject
    // returns null; once |holder| is gone the same call succeeds and returns |other|'s previous
    // bitmap, which is put back so |bitmap| is no longer selected when its owner deletes it.
    EXPECT_EQ(nullptr, SelectObject(other.get(), bitmap.get()));
  }
  HGDIOBJ old = SelectObject(other.get(), bitmap.get());
  EXPECT_NE(nullptr, old);
  SelectObject(other.get(), old);
}

TEST(ScopedGetDCTest, GivesTheScreenDC) {
  // With a null window the owner must hold a display DC (OBJ_DC), not a memory DC.
  ScopedGetDC screen(nullptr);
  EXPECT_EQ(static_cast<DWORD>(OBJ_DC), GetObjectType(screen.get()));
}

}  // namespace
