// The profile manager ("ProfMan.Profiles"): profiles, their services and the property bag that
// configures a service ("ProfMan.PropertyBag"). Objects keep the ids of what they stand for and
// read the profile store at each call, so that every program and thread sees the same profiles.
#include <map>

#include "platform/outlook/profiles/ProfileStore.h"
#include "platform/outlook/rdo/Internal.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Files.h"
#include "platform/win/Guid.h"
#include "platform/win/Protect.h"
#include "platform/win/Status.h"
#include "platform/win/Text.h"

namespace rdo::detail {

com::Ref<com::Dispatch> MakeProfiles();
com::Ref<com::Dispatch> MakePropertyBag();

namespace {

using com::Args;
using com::Variant;
using profiles::ProfileList;
using profiles::ProfileStore;

// Returns a copy that belongs to the caller. Edits to it are not saved; they have to go through
// ChangeProfiles.
ProfileList LoadProfiles() {
  ProfileList list;
  std::string error;
  if (!ProfileStore().Load(list, error)) ThrowMapi(MAPI_E_CALL_FAILED, "The profiles cannot be read: " + error);
  return list;
}

// Runs one edit of the stored list. The callback edits the list it is given in place and refuses
// the change by throwing through ThrowMapi, so checks that depend on the current list belong
// inside it.
void ChangeProfiles(const std::function<void(ProfileList&)>& change) {
  std::string error;
  bool thrown = false;
  COleDispatchException* failure = nullptr;
  // The change runs inside the store's lock; a dispatch exception it raises is carried out of it.
  int osError = 0;
  const bool saved = ProfileStore().Change(
      [&](ProfileList& list, std::string&) {
        try {
          change(list);
          return true;
        } catch (COleDispatchException* e) {
          // Only the pointer is kept, and the exception is not deleted here: it is thrown again
          // below and then belongs to whoever catches it.
          failure = e;
          thrown = true;
          return false;
        }
      },
      error, &osError);
  // Tested before saved, which is false in this case too. Otherwise a refusal such as
  // MAPI_E_COLLISION would reach the caller as a general MAPI_E_CALL_FAILED.
  if (thrown) throw failure;
  // A full disk is told by its code and the system's words alone, as every full disk is.
  if (!saved && win::IsDiskFullErrno(osError)) ThrowMapi(MAPI_E_NOT_ENOUGH_DISK, error);
  if (!saved) ThrowMapi(MAPI_E_CALL_FAILED, "The profiles cannot be changed: " + error);
}

std::string NewId() { return win::GuidToText(win::NewGuid()); }

// Holds values in memory only. Nothing reaches a service until Configure is given the bag, and
// tags that Configure does not ask for are ignored without an error.
class PropertyBagObject : public Object<PropertyBagObject> {
 public:
  static constexpr std::string_view kTypeName = "PropertyBag";
  static std::span<const com::Member<PropertyBagObject>> Members() {
    using M = com::Member<PropertyBagObject>;
    static const M table[] = {
        {PropertyBag::SetProperty, DISPATCH_METHOD, "SetProperty", 2, 2,
         [](PropertyBagObject& self, const Args& args, Variant&) {
           // The key is the whole tag, type included, and setting a tag again replaces its value.
           // The cast restores tags with the high bit set, which arrive as negative numbers:
           // -2147483618 is 0x8000001E.
           self.values_[static_cast<uint32_t>(args.Int(0))] = args[1];
         }},
    };
    return table;
  }

  // A text property by id, whichever text width the tag was given with.
  bool Text(uint32_t tag, std::string& value) const {
    // The low 16 bits of a tag are its type, 0x001E for 8-bit text and 0x001F for Unicode. Asked
    // for 0x3001001F, this looks up 0x3001001E and then 0x3001001F, so the 8-bit value wins if
    // both were set. With neither, value is left untouched.
    for (uint16_t type : {uint16_t{0x001E}, uint16_t{0x001F}}) {
      auto it = values_.find((tag & 0xFFFF0000u) | type);
      if (it != values_.end()) {
        value = it->second.ToText();
        return true;
      }
    }
    return false;
  }

 protected:
  ~PropertyBagObject() override = default;

 private:
  std::map<uint32_t, Variant> values_;
};

// Keeps only the two ids and looks the service up at each call, so a service deleted in the
// meantime gives MAPI_E_NOT_FOUND rather than old data.
class ServiceObject : public Object<ServiceObject> {
 public:
  static constexpr std::string_view kTypeName = "ProfMan.Service";
  static std::span<const com::Member<ServiceObject>> Members();

  ServiceObject(std::string profileId, std::string serviceId)
      : profileId_(std::move(profileId)), serviceId_(std::move(serviceId)) {}

 protected:
  ~ServiceObject() override = default;

 private:
  // The result refers into the given list and lives no longer than it. To change a service, call
  // this inside ChangeProfiles with the list handed in there; an edit to a list from LoadProfiles
  // would be lost.
  static profiles::Service& Find(ProfileList& list, const std::string& profileId, const std::string& serviceId) {
    profiles::Profile* profile = list.FindById(profileId);
    if (profile == nullptr) ThrowMapi(MAPI_E_NOT_FOUND, "The profile of the service no longer exists");
    for (profiles::Service& service : profile->services) {
      if (service.id == serviceId) return service;
    }
    ThrowMapi(MAPI_E_NOT_FOUND, "The service no longer exists");
  }

  // Works in three steps: reads the bag, seals the password, then edits the service under the
  // store's lock. Only the third argument is read.
  void Configure(const Args& args, Variant&) {
    // A missing object or one of another class both end up as null here and are refused.
    auto* bag = dynamic_cast<PropertyBagObject*>(args.Object(2).get());
    if (bag == nullptr) ThrowMapi(MAPI_E_INVALID_PARAMETER, "A service is configured from a property bag");
    std::string pstPath, displayName, server, mailbox;
    // The flags tell a property that is absent from one that is empty. A bag with only a display
    // name changes that name and keeps the stored server, while an empty server text overwrites
    // it.
    const bool hasPath = bag->Text(profiles::kTagPstPath, pstPath);
    const bool hasName = bag->Text(profiles::kTagDisplayName, displayName);
    const bool hasServer = bag->Text(profiles::kTagHomeServer, server);
    const bool hasMailbox = bag->Text(profiles::kTagProfileUser, mailbox);
    std::string logonUser, password, sealed;
    const bool hasLogonUser = bag->Text(profiles::kTagLogonUser, logonUser);
    const bool hasPassword = bag->Text(profiles::kTagLogonPassword, password);
    // An empty password is not sealed: sealed stays empty, and the assignment below then clears
    // the stored password. Inside this block an empty result can therefore only mean that sealing
    // failed.
    if (hasPassword && !password.empty()) {
      // The password goes into the profile file sealed with the user's key, never as it is.
      sealed = win::ProtectText(password);
      std::fill(password.begin(), password.end(), '\0');
      if (sealed.empty()) ThrowMapi(MAPI_E_CALL_FAILED, "The password cannot be stored: " + win::GetLastProtectErrorText());
    }
    // Sealing is finished by now, so its failure leaves the profiles unread and unchanged, and the
    // lock is not held while it runs.
    ChangeProfiles([&](ProfileList& list) {
      profiles::Service& service = Find(list, profileId_, serviceId_);
      // Each kind takes only its own settings: a PST service ignores server, mailbox and logon
      // values, and other services ignore the path.
      if (service.kind == profiles::kPstService) {
        if (hasPath) service.pstPath = pstPath;
        // Looks at the service and not at the bag, because the path may have been set by an
        // earlier Configure.
        if (service.pstPath.empty()) ThrowMapi(MAPI_E_INVALID_PARAMETER, "A PST service needs the path of its file");
        std::string canonical, error;
        // Called only for its check; the path stays stored as it was given, not in its canonical
        // form.
        if (!CanonicalPstPath(service.pstPath, canonical, error)) ThrowMapi(MAPI_E_NOT_FOUND, error);
      } else {
        if (hasServer) service.server = server;
        if (hasMailbox) service.mailbox = mailbox;
        if (hasLogonUser) service.logonUser = logonUser;
        if (hasPassword) service.protectedPassword = sealed;
      }
      if (hasName) service.displayName = displayName;
      // Set last, so that a service is not marked configured when one of the checks above throws.
      service.configured = true;
    });
  }

  std::string profileId_;
  std::string serviceId_;
};

std::span<const com::Member<ServiceObject>> ServiceObject::Members() {
  using M = com::Member<ServiceObject>;
  static const M table[] = {
      {Service::Name, DISPATCH_PROPERTYGET, "ServiceName", 0, 0,
       [](ServiceObject& self, const Args&, Variant& result) {
         ProfileList list = LoadProfiles();
         // ServiceName gives the kind that was passed to Add, not the display name.
         result = Find(list, self.profileId_, self.serviceId_).kind;
       }},
      {Service::Configure, DISPATCH_METHOD, "Configure", 3, 3, &ServiceObject::Configure},
  };
  return table;
}

class ServicesObject : public Object<ServicesObject> {
 public:
  static constexpr std::string_view kTypeName = "ProfMan.Services";
  static std::span<const com::Member<ServicesObject>> Members();

  explicit ServicesObject(std::string profileId) : profileId_(std::move(profileId)) {}

 protected:
  ~ServicesObject() override = default;

 private:
  // Returns a copy because the loaded list ends with this call.
  profiles::Profile Profile() const {
    ProfileList list = LoadProfiles();
    const profiles::Profile* profile = list.FindById(profileId_);
    if (profile == nullptr) ThrowMapi(MAPI_E_NOT_FOUND, "The profile no longer exists");
    return *profile;
  }

  void Add(const Args& args, Variant& result) {
    const std::string kind = args.Text(0);
    const std::string displayName = args.Has(1) ? args.Text(1) : std::string();
    // The kind is compared exactly, case included, and refused before the store is locked.
    if (kind != profiles::kPstService && kind != profiles::kLiveMailboxService) {
      ThrowMapi(MAPI_E_NOT_FOUND, "There is no message service named \"" + kind + "\"");
    }
    // Made outside the callback because the object returned below needs it once the change is
    // saved.
    const std::string id = NewId();
    ChangeProfiles([&](ProfileList& list) {
      profiles::Profile* profile = list.FindById(profileId_);
      if (profile == nullptr) ThrowMapi(MAPI_E_NOT_FOUND, "The profile no longer exists");
      profiles::Service service;
      service.id = id;
      service.kind = kind;
      service.displayName = displayName;
      // Added at the end, so the positions of the existing services do not shift.
      profile->services.push_back(std::move(service));
    });
    result = com::MakeObject<ServiceObject>(profileId_, id);
  }

  std::string profileId_;
};

std::span<const com::Member<ServicesObject>> ServicesObject::Members() {
  using M = com::Member<ServicesObject>;
  static const M table[] = {
      {Services::Count, DISPATCH_PROPERTYGET, "Count", 0, 0,
       [](ServicesObject& self, const Args&, Variant& result) {
         result = static_cast<int32_t>(self.Profile().services.size());
       }},
      {Services::Item, DISPATCH_PROPERTYGET | DISPATCH_METHOD, "Item", 1, 1,
       [](ServicesObject& self, const Args& args, Variant& result) {
         const profiles::Profile profile = self.Profile();
         const int32_t position = args.Int(0);
         // Positions count from 1: with two services, 1 and 2 are taken and 0 and 3 refused. The
         // sign is tested before the cast to an unsigned type.
         if (position < 1 || static_cast<std::size_t>(position) > profile.services.size()) {
           ThrowMapi(MAPI_E_NOT_FOUND, "There is no service at position " + std::to_string(position));
         }
         // The object gets the id and not the position, so it keeps standing for the same service
         // when others come or go.
         result = com::MakeObject<ServiceObject>(self.profileId_, profile.services[static_cast<std::size_t>(position - 1)].id);
       }},
      {Services::Add, DISPATCH_METHOD, "Add", 1, 4, &ServicesObject::Add},
  };
  return table;
}

class ProfileObject : public Object<ProfileObject> {
 public:
  static constexpr std::string_view kTypeName = "ProfMan.Profile";
  static std::span<const com::Member<ProfileObject>> Members();

  explicit ProfileObject(std::string id) : id_(std::move(id)) {}

 protected:
  ~ProfileObject() override = default;

 private:
  void Delete(const Args&, Variant&) {
    ChangeProfiles([&](ProfileList& list) {
      for (auto it = list.profiles.begin(); it != list.profiles.end(); ++it) {
        if (it->id != id_) continue;
        // The default is kept by name, so it has to be cleared along with its profile. No other
        // profile takes its place here; the next one added does. The name must be compared before
        // the erase, which destroys it.
        if (win::EqualsNoCase(list.defaultName, it->name)) list.defaultName.clear();
        list.profiles.erase(it);
        // The erase has invalidated the iterator, so the loop must not go on.
        return;
      }
      ThrowMapi(MAPI_E_NOT_FOUND, "The profile no longer exists");
    });
  }

  std::string id_;
};

std::span<const com::Member<ProfileObject>> ProfileObject::Members() {
  using M = com::Member<ProfileObject>;
  static const M table[] = {
      {Profile::Name, DISPATCH_PROPERTYGET, "Name", 0, 0,
       [](ProfileObject& self, const Args&, Variant& result) {
         ProfileList list = LoadProfiles();
         const profiles::Profile* profile = list.FindById(self.id_);
         if (profile == nullptr) ThrowMapi(MAPI_E_NOT_FOUND, "The profile no longer exists");
         result = profile->name;
       }},
      {Profile::Delete, DISPATCH_METHOD, "Delete", 0, 0, &ProfileObject::Delete},
      {Profile::Services, DISPATCH_PROPERTYGET, "Services", 0, 0,
       [](ProfileObject& self, const Args&, Variant& result) {
         ProfileList list = LoadProfiles();
         // Makes a deleted profile fail here rather than at the first use of the collection.
         if (list.FindById(self.id_) == nullptr) ThrowMapi(MAPI_E_NOT_FOUND, "The profile no longer exists");
         result = com::MakeObject<ServicesObject>(self.id_);
       }},
  };
  return table;
}

class ProfilesObject : public Object<ProfilesObject> {
 public:
  static constexpr std::string_view kTypeName = "ProfMan.Profiles";
  static std::span<const com::Member<ProfilesObject>> Members();

 protected:
  ~ProfilesObject() override = default;

 private:
  // The result refers into the given list, so the caller must keep that list alive while using it.
  static const profiles::Profile& At(const ProfileList& list, int32_t position) {
    if (position < 1 || static_cast<std::size_t>(position) > list.profiles.size()) {
      ThrowMapi(MAPI_E_NOT_FOUND, "There is no profile at position " + std::to_string(position));
    }
    return list.profiles[static_cast<std::size_t>(position - 1)];
  }

  void Add(const Args& args, Variant& result) {
    const std::string name = args.Text(0);
    // Trimming serves this test only: a name of spaces is refused, but " Work" is stored with its
    // space.
    if (win::Trim(name).empty()) ThrowMapi(MAPI_E_INVALID_PARAMETER, "A profile needs a name");
    const std::string id = NewId();
    ChangeProfiles([&](ProfileList& list) {
      // Checked inside the change, under the store's lock, so that two callers adding the same
      // name cannot both find it free.
      if (list.FindByName(name) != nullptr) ThrowMapi(MAPI_E_COLLISION, "A profile named \"" + name + "\" exists already");
      profiles::Profile profile;
      profile.id = id;
      profile.name = name;
      list.profiles.push_back(std::move(profile));
      // The first profile becomes the default, as does the first one added after the default was
      // removed.
      if (list.defaultName.empty()) list.defaultName = name;
    });
    result = com::MakeObject<ProfileObject>(id);
  }

  // The position counts in the list as it is when the change runs. Removing 1 of 3 turns the
  // former 2 and 3 into 1 and 2, so a caller that removes several should go from the last to the
  // first.
  void RemoveAt(const Args& args, Variant&) {
    const int32_t position = args.Int(0);
    ChangeProfiles([&](ProfileList& list) {
      const profiles::Profile& profile = At(list, position);
      if (win::EqualsNoCase(list.defaultName, profile.name)) list.defaultName.clear();
      // At has checked the range, so the iterator is valid. The reference to the profile is dead
      // after this line.
      list.profiles.erase(list.profiles.begin() + (position - 1));
    });
  }
};

std::span<const com::Member<ProfilesObject>> ProfilesObject::Members() {
  using M = com::Member<ProfilesObject>;
  static const M table[] = {
      {Profiles::Count, DISPATCH_PROPERTYGET, "Count", 0, 0,
       [](ProfilesObject&, const Args&, Variant& result) {
         result = static_cast<int32_t>(LoadProfiles().profiles.size());
       }},
      {Profiles::Item, DISPATCH_PROPERTYGET | DISPATCH_METHOD, "Item", 1, 1,
       [](ProfilesObject&, const Args& args, Variant& result) {
         // Needs a name of its own: At returns a reference into the list, and the id is read
         // through it.
         const ProfileList list = LoadProfiles();
         result = com::MakeObject<ProfileObject>(At(list, args.Int(0)).id);
       }},
      {Profiles::Add, DISPATCH_METHOD, "Add", 1, 4, &ProfilesObject::Add},
      {Profiles::RemoveAt, DISPATCH_METHOD, "Remove", 1, 1, &ProfilesObject::RemoveAt},
  };
  return table;
}

}  // namespace

com::Ref<com::Dispatch> MakeProfiles() { return com::MakeObject<ProfilesObject>(); }
com::Ref<com::Dispatch> MakePropertyBag() { return com::MakeObject<PropertyBagObject>(); }

}  // namespace rdo::detail
