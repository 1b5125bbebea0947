#pragma once
// What stickers need of the window shell's file protocol (file fetching builds it):
// its answerer of vy-file requests. Here: the sticker kinds by sticker id (k, j and w)
// only; every other address is answered 404.

#include "runtime/runtime.h"
#include "shell/app.h"
#include "shell/http.h"

namespace vy::desktop {

void answer_vy_file(shell::App& app, murmelo::core::Runtime& runtime, shell::SchemeRequest request,
                    shell::SchemeResponder responder);

}  // namespace vy::desktop
