#pragma once
// A blocked person and a contact as the service lists them, declared in
// contract/contract.json (model/people.gen.h).

#include "model/people.gen.h"
#include "model/users.h"
