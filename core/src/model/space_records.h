#pragma once
// A space and a person who runs one, as the service sends them, declared in
// contract/contract.json (model/space_records.gen.h).

#include "model/me.h"
#include "model/space_records.gen.h"
#include "model/users.h"
