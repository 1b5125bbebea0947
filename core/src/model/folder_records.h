#pragma once
// The user's chat folders as the service hands them out: the list whole, with the
// version the service raises at every change, and a folder's definition as the
// service takes it, declared in contract/contract.json (model/folder_records.gen.h).

#include "model/folder_records.gen.h"
