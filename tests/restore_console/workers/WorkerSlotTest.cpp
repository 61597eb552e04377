// The restore workers' slot: what Reset clears, what it keeps, and that it lets the item go.
#include "restore_console/workers/WorkerSlot.h"

#include <gtest/gtest.h>

#include "platform/com/Dispatch.h"
#include "platform/com/Ref.h"

namespace {

// alive counts the living objects, so the test can see when the last reference to an item goes.
class ItemObject : public com::DispatchObject<ItemObject> {
 public:
  static constexpr std::string_view kTypeName = "TestItem";
  static inline int alive = 0;
  ItemObject() { ++alive; }
  ~ItemObject() override { --alive; }
  static std::span<const com::Member<ItemObject>> Members() { return {}; }
};

TEST(RestoreWorkerSlot, ResetClearsTheItemsFieldsAndKeepsTheWorkers) {
  // The label, the grid and target stand outside the pool's block because slots keep plain
  // pointers to them, which must stay valid until the pool is gone.
  ui::SharedText label;
  ui::GridModel grid;
  int target = 0;
  {
    CWorkerSlotPool pool(30);
    CWorkerSlot& slot = pool.AcquireFreeSlot();
    // Clears the event first, so that finding it set afterwards is the work of Reset.
    slot.m_event.ResetEvent();
    // Detach gives up the local reference and the slot takes it over. The slot then holds the only
    // one, so Reset alone can bring alive to 0.
    slot.m_item.AttachDispatch(com::MakeObject<ItemObject>().Detach());
    slot.m_pCopyTarget = &target;
    slot.m_strError = "failed";
    slot.m_strSubject = "Subject";
    // Just a value to recognise the handle by; the test opens no window.
    slot.m_hOwnerWindow = win::HWND{7};
    slot.m_bCopied = 1;
    slot.m_pGrid = &grid;
    slot.m_nGridRow = 3;
    slot.m_pProgressLabel = &label;
    slot.m_bSkipped = 1;
    slot.m_strItemKey = "00AB";
    ASSERT_EQ(ItemObject::alive, 1);

    slot.Reset();
    EXPECT_EQ(ItemObject::alive, 0) << "the item object is released";
    EXPECT_EQ(slot.m_item.m_lpDispatch, nullptr);
    EXPECT_EQ(slot.m_pCopyTarget, nullptr);
    EXPECT_TRUE(slot.m_strError.empty());
    EXPECT_TRUE(slot.m_strSubject.empty());
    EXPECT_TRUE(slot.m_strItemKey.empty());
    EXPECT_EQ(slot.m_bCopied, 0);
    EXPECT_EQ(slot.m_bSkipped, 0);
    EXPECT_EQ(slot.m_pGrid, nullptr);
    EXPECT_EQ(slot.m_nGridRow, 0u);
    EXPECT_TRUE(slot.m_event.IsSet()) << "a reset slot is free";
    EXPECT_EQ(slot.m_hOwnerWindow, win::HWND{7}) << "the worker's window stays";
    EXPECT_EQ(slot.m_pProgressLabel, &label) << "the worker's label stays";

    // An item still held when the pool goes is released with it.
    CWorkerSlot& next = pool.AcquireFreeSlot();
    next.m_item.AttachDispatch(com::MakeObject<ItemObject>().Detach());
  }
  EXPECT_EQ(ItemObject::alive, 0);
}

}  // namespace
