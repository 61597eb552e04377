#pragma once
// The project dialogs' checks through the delegate-rights program's client.
#include <memory>

#include "backup_console/projects/ProjectDialogLogic.h"

class IOstervalPrompts;

// prompts: where the client's own box (a missing program file) goes.
std::unique_ptr<IProjectCredentialService> MakeOstervalCredentialService(IOstervalPrompts* prompts);
