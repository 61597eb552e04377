#pragma once
// What the mailbox mapping page asks of the target mailbox list page of the multi-mailbox export
// wizard. The target page implements it; the mapping page reaches it through the wizard's page
// array (by position) each time it needs it and keeps nothing of it but what it says below.
#include <cstdint>
#include <memory>
#include <vector>

#include "common/records/MailboxDetail.h"
#include "restore_console/export/run/LiveRunOptions.h"

class CLiveMailboxTarget;

namespace restore {

// The kinds of target list GetTargetListKind gives.
inline constexpr int32_t kTargetListFromDirectory = 4;  // the directory: one entry per Exchange server
inline constexpr int32_t kTargetListFromAddressList = 3;
inline constexpr int32_t kTargetListFromProfile = 2;

class IMailboxTargetListPage {
 public:
  virtual ~IMailboxTargetListPage() = default;

  // 4 when the mailbox list is taken from the directory; otherwise 3 or 2 by the page's profile
  // choice.
  virtual int32_t GetTargetListKind() = 0;
  // True when GetTargetListKind is 4 and the wizard is not the Office 365 one: the list then holds
  // one entry per Exchange server.
  virtual bool HasServerList() = 0;
  // The list of entries in use, or none. A list the page replaces is seen through it at once, so
  // the mapping page asks again rather than keeping it.
  virtual ExchangeList* GetTargetExchangeList() = 0;
  // The first entry of that list whose name, trimmed and without regard to letter case, equals
  // the identity of the page's logged-on target; none when there is no list or nothing matches.
  virtual ST_EXCHANGE* GetCurrentTargetExchange() = 0;
  // The page's logged-on target, or none before a successful logon. It stays the page's: the
  // mapping page takes it when a validation starts and drives it only on that validation's
  // thread, while the wizard cannot leave the page.
  virtual CLiveMailboxTarget* GetLiveTarget() = 0;
  // Gives the administrator full access to the mailboxes when the user asked for it on the page
  // (every row the user checked, whether it came from the fetched list, by hand or from a CSV
  // file); does nothing otherwise. Called on a worker thread (a validation's, a run's) while the
  // page is not used. Gives the reason of every grant that failed, by record.
  virtual FullAccessRefusals GrantFullAccess(const std::vector<std::shared_ptr<const ST_MAILBOX_DETAIL>>& mailboxes) = 0;
};

}  // namespace restore
