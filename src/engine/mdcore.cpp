// The molecular-dynamics engine.
#include "engine/mdcore.h"

CmdCore::CmdCore() {}

CmdCore::~CmdCore() {}
