// Session words: VOSK-AUTHENTICATE opens a session once the host has accepted the password of the
// account the VM runs under; the others report the session state.
#pragma once
struct VM;

enum class AuthResult { Accepted, Rejected, Unavailable };
// Checks a password for an account: the host's own facility unless a test replaced it.
using AuthCheckFn = AuthResult (*)(const char* user, const char* password);
// Replaces the password check (tests drive both outcomes with it); null restores the host's.
void session_set_auth_check(AuthCheckFn fn);

void w_vosk_authenticate(VM* vm);
void w_vosk_session_q(VM* vm);
void w_vosk_pubkey_fetch(VM* vm);
void w_vosk_cert_installed_q(VM* vm);
