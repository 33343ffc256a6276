#pragma once
// The log escaping of peer-chosen text lives in the engine, where every layer reaches it.
#include "Engine/LogText.h"

using Tessera3D::EscapeForLog;
