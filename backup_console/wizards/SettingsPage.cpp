/*
 * Lays out the controls of the job settings page and carries values between them and logic_, which
 * holds the rules. OnCreate builds the controls and shows logic_'s starting values; while refill_
 * is set, OnSetActive recomputes logic_ from the job and shows it again. On the way out WriteToJob
 * reads the controls back and lets logic_ check them and write the job's settings. OnCreate must
 * run before ShowLogic or ReadControls, as both use the control pointers unchecked.
 */
#include "backup_console/wizards/SettingsPage.h"

#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/valtext.h>

#include "common/jobs/JobDefinition.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"

namespace {

// Item i of the list reads i + 1, so with count 5 an index of 4 shows "5". An index outside the
// list, such as -1, or any index when count is 0, leaves nothing selected.
void FillNumbers(wxChoice* choice, int count, int index) {
  choice->Clear();
  for (int i = 1; i <= count; ++i) choice->Append(std::to_string(i));
  choice->SetSelection(index >= 0 && index < count ? index : wxNOT_FOUND);
}

wxStaticText* Label(wxWindow* parent, const char* text) { return new wxStaticText(parent, wxID_ANY, text); }

}  // namespace

void CSettingsPageBase::ShowMessage(const std::string& text) { ui::MessageBox(this, text); }

void CSettingsPageBase::OnCreate() {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* threads = new wxStaticBoxSizer(wxVERTICAL, this, "Backup  thread Count");
  wxWindow* tbox = threads->GetStaticBox();
  auto* grid = new wxFlexGridSizer(3, 4, 8);
  mailboxThreads_ = new wxChoice(tbox, 1056, wxDefaultPosition, wxSize(80, -1));
  itemThreads_ = new wxChoice(tbox, 1057, wxDefaultPosition, wxSize(80, -1));
  grid->Add(Label(tbox, "Mailbox:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(mailboxThreads_);
  grid->Add(new wxStaticText(tbox, 1187, kMailboxThreadHint), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(Label(tbox, "Item:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(itemThreads_);
  grid->Add(new wxStaticText(tbox, 1188, kItemThreadHint), 0, wxALIGN_CENTER_VERTICAL);
  threads->Add(grid, 0, wxALL, 4);
  threads->Add(new wxStaticText(tbox, 1189, ui::ToWx(ThreadLimitNote())), 0, wxALL, 4);
  sizer->Add(threads, 0, wxEXPAND | wxALL, 8);

  auto* network = new wxStaticBoxSizer(wxVERTICAL, this, "In case of Network failure");
  wxWindow* nbox = network->GetStaticBox();
  auto* ngrid = new wxFlexGridSizer(2, 4, 8);
  office365_ = new wxChoice(nbox, 1058, wxDefaultPosition, wxSize(80, -1));
  mapi_ = new wxChoice(nbox, 1059, wxDefaultPosition, wxSize(80, -1));
  ngrid->Add(Label(nbox, "Office 365 Connection Attempt:"), 0, wxALIGN_CENTER_VERTICAL);
  ngrid->Add(office365_);
  ngrid->Add(Label(nbox, "Other MAPI Connections Attempt:"), 0, wxALIGN_CENTER_VERTICAL);
  ngrid->Add(mapi_);
  network->Add(ngrid, 0, wxALL, 4);
  sizer->Add(network, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);

  auto* split = new wxStaticBoxSizer(wxHORIZONTAL, this, "Splite PST files");
  wxWindow* sbox = split->GetStaticBox();
  splitSize_ = new wxTextCtrl(sbox, 1155, "", wxDefaultPosition, wxSize(80, -1), 0,
                              wxTextValidator(wxFILTER_DIGITS));
  splitUnit_ = new wxChoice(sbox, 1190);
  // The position in this list becomes splitUnitIndex, which the logic compares with
  // kSplitUnitGigabytes, so the order of the units matters.
  for (const char* unit : kSplitUnitItems) splitUnit_->Append(unit);
  split->Add(splitSize_, 0, wxALL, 4);
  split->Add(splitUnit_, 0, wxALL, 4);
  split->Add(new wxStaticText(sbox, 1191, kSplitHint), 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
  sizer->Add(split, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  SetSizer(sizer);
  ShowLogic();
}

void CSettingsPageBase::ShowLogic() {
  FillNumbers(mailboxThreads_, logic_.mailboxThreadItems, logic_.mailboxThreadIndex);
  FillNumbers(itemThreads_, logic_.itemThreadItems, logic_.itemThreadIndex);
  FillNumbers(office365_, kOffice365AttemptItems, logic_.office365AttemptIndex);
  FillNumbers(mapi_, kMapiAttemptItems, logic_.mapiAttemptIndex);
  splitSize_->ChangeValue(ui::ToWx(logic_.splitSizeText));
  splitUnit_->SetSelection(logic_.splitUnitIndex);
}

// GetSelection gives wxNOT_FOUND, which is -1, when nothing is selected; the logic uses the same
// value for that.
void CSettingsPageBase::ReadControls() {
  logic_.mailboxThreadIndex = mailboxThreads_->GetSelection();
  logic_.itemThreadIndex = itemThreads_->GetSelection();
  logic_.office365AttemptIndex = office365_->GetSelection();
  logic_.mapiAttemptIndex = mapi_->GetSelection();
  logic_.splitSizeText = ui::FromWx(splitSize_->GetValue());
  logic_.splitUnitIndex = splitUnit_->GetSelection();
}

int CSettingsPageBase::WriteToJob(JobDefinition& job) {
  ReadControls();
  return logic_.CheckAndWrite(job.settings, *this);
}

ui::WizardMove CSettingsPageBase::OnWizardBack() {
  // The mailboxes may change on an earlier page, so the thread lists are rebuilt at the next
  // entry.
  refill_ = true;
  return ui::WizardMove::Next();
}

void CPageCreateJobSettings::OnSetActive() {
  if (!refill_) return;
  refill_ = false;
  // ShowLogic below overwrites all six controls, so what the user entered is first taken into
  // logic_; otherwise coming back to the page would lose the attempts and the split size.
  ReadControls();
  const JobDefinition* job = job_ ? job_() : nullptr;
  logic_.RebuildThreadLists(job ? job->mailboxes.size() : 0);
  ShowLogic();
}

ui::WizardMove CPageCreateJobSettings::OnWizardNext() {
  JobDefinition* job = job_ ? job_() : nullptr;
  // Without a job the page refuses silently; a failed check has already shown its message.
  if (job == nullptr || WriteToJob(*job) != kNextGoOn) return ui::WizardMove::Refuse();
  return ui::WizardMove::Next();
}

void CPageEditJobSettings::OnSetActive() {
  if (!refill_) return;
  refill_ = false;  // once per sheet
  const JobDefinition* stored = job_ ? job_() : nullptr;
  const JobDefinition* edited = edited_ ? edited_() : nullptr;
  // The values come from the job as stored, but the list lengths follow the edited copy's
  // mailboxes.
  logic_.ShowStored(stored ? stored->settings : JobSettings(), edited ? edited->mailboxes.size() : 0);
  ShowLogic();
}

int CPageEditJobSettings::ApplyToJob(JobDefinition& edited) {
  // The controls are null until OnCreate has run, and ReadControls would dereference them.
  if (mailboxThreads_ == nullptr) return kApplyWritten;
  return WriteToJob(edited) == kNextGoOn ? kApplyWritten : kApplyRefused;
}
