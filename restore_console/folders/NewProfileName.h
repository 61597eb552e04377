#pragma once
// The "Profile Name" dialog's rule without a display: the name of a new mail profile, refused when
// empty, when a profile of the current user has it already (letter case aside), or when it has the
// form of the suite's temporary profiles, which no list offers.
#include <list>
#include <string>

namespace restore {

inline constexpr char kEnterProfileName[] = "Please enter profile name";
inline constexpr char kProfileNameExists[] = "This profile name already exists";
inline constexpr char kProfileNameReserved[] =
    "Names of this form are kept for the temporary profiles of Ridado Software. Please enter another profile name";

// The names of the current user's mail profiles, listed through a live-mailbox target made for
// this and let go again (the suite's temporary profiles are not among them); none when the
// profiles cannot be listed.
std::list<std::string> ListMAPIProfileNames();

// OK of CDlgNewProfileName: trims `name` in place (the typed letter case stays) and returns the
// refusal's message, or an empty text when the dialog may close.
std::string NewProfileNameOnOK(std::string& name, const std::list<std::string>& profiles);

}  // namespace restore
