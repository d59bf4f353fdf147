// The word set in registration order. The order is behaviour: it decides which vocabulary a word
// belongs to and which of two entries of one name a search finds. A new word gets its handler in
// its family file and its row here, at its documented place, with its dispatch class: OP_CALL
// (the default) for a handler that may look at the return stack, OP_PURE for one that never does
// (the inner interpreter then calls it without saving its instruction pointer there), or the
// class of a word the inner interpreter carries out itself (vm/inner.h).
#include "words/word_set.h"

#include <cassert>
#include <cstring>

#include "acl/acl_words.h"
#include "blocks/block_words.h"
#include "blocks/editor.h"
#include "include_words.h"
#include "init.h"
#include "physics/heartbeat.h"
#include "physics/heat_words.h"
#include "physics/inference_words.h"
#include "physics/l8_words.h"
#include "physics/lookup_words.h"
#include "physics/pipelining_words.h"
#include "physics/q48_words.h"
#include "physics/window_words.h"
#include "vm/fail.h"
#include "vm/inner.h"
#include "vm/search.h"
#include "vm/vm.h"
#include "words/arith_words.h"
#include "words/control_words.h"
#include "words/define_words.h"
#include "words/double_words.h"
#include "words/entry_words.h"
#include "words/format_words.h"
#include "words/input_words.h"
#include "words/listing_words.h"
#include "words/log_words.h"
#include "words/memory_words.h"
#include "words/search_words.h"
#include "words/session_words.h"
#include "words/space_words.h"
#include "words/stack_words.h"
#include "words/string_words.h"
#include "words/system_words.h"
#include "words/terminal_words.h"

namespace {

// Each Row carries one Step, and word_set_register walks kWordSet in order and switches on it. The
// vocabulary steps therefore take effect exactly where their rows sit between the word rows.
enum class Step {
    // Rows of this kind and of Created are the only ones whose name, fn, immediate and op fields
    // are read.
    Word,              // register name with handler
    // Goes through vm_create_word with an explicit length from strlen instead of vm_register_word.
    // Class and immediacy are applied to the entry the same way afterwards.
    Created,           // create name with handler, without the registration log lines
    // Must come right after the last FORTH row, (FIND), because the anchor is whatever entry is
    // newest at the moment this step runs.
    VocabInit,         // FORTH is anchored at the newest entry; CONTEXT and CURRENT name it
    // Runs kelvaroth_vocabulary, so the rows after it, up to ForthDefinitions, are registered with
    // KELVAROTH as CURRENT.
    KelvarothVocab,    // create KELVAROTH, select it, make it CURRENT
    // Ends the KELVAROTH group; the rows after this step go back into FORTH.
    ForthDefinitions,  // FORTH DEFINITIONS
};

// One table entry, built only through W, I, C and S. Each helper sets the fields its kind needs
// and leaves the rest at OP_CALL, false or null.
struct Row {
    // Selects the branch of the switch in word_set_register.
    Step step;
    // NUL-terminated; null in S rows, whose branches never read it.
    const char* name;
    // Null in S rows; for word rows it is also passed to inner_op_for in the class check.
    WordFn fn;
    // Set only by I; causes vm_make_immediate right after the entry is made.
    bool immediate;
    // Stored on the new entry by dict_set_class. It is OP_CALL unless a W row names another class;
    // I, C and S rows always carry OP_CALL.
    InnerOp op;  // dispatch class
};

// The default OP_CALL is the class the header allows for any handler, including one that looks at
// the return stack, so a row that omits the class is still correct.
constexpr Row W(const char* name, WordFn fn, InnerOp op = OP_CALL) { return Row{Step::Word, name, fn, false, op}; }
constexpr Row I(const char* name, WordFn fn) { return Row{Step::Word, name, fn, true, OP_CALL}; }
// Never immediate and always OP_CALL.
constexpr Row C(const char* name, WordFn fn) { return Row{Step::Created, name, fn, false, OP_CALL}; }
// Marks a vocabulary step; its null name and fn are never read because the switch uses them only
// for Word and Created.
constexpr Row S(Step step) { return Row{step, nullptr, nullptr, false, OP_CALL}; }

// Read once by word_set_register from first row to last, so moving a row changes its vocabulary
// and, for repeated names such as MOD or LITERAL, which entry a search finds. The FORTH chain ends
// at (FIND). The group after VocabInit is registered with CURRENT = FORTH, the group after
// KelvarothVocab into KELVAROTH, and the group after ForthDefinitions into FORTH again.
// WORD-ENTROPY through HEARTBEAT-TICKS@ appear both before and after KelvarothVocab with the same
// handlers, so each of them gets one entry per group.
const Row kWordSet[] = {
    // The FORTH vocabulary: everything up to (FIND).
    W("DROP", w_drop, OP_DROP),
    W("DUP", w_dup, OP_DUP),
    W("?DUP", w_question_dup, OP_PURE),
    W("SWAP", w_swap, OP_SWAP),
    W("OVER", w_over, OP_OVER),
    W("ROT", w_rot, OP_ROT),
    W("-ROT", w_minus_rot, OP_PURE),
    W("DEPTH", w_depth, OP_PURE),
    W("PICK", w_pick, OP_PURE),
    W("ROLL", w_roll, OP_PURE),
    W(">R", w_to_r),
    W("R>", w_r_from),
    W("R@", w_r_fetch),
    W("@", w_fetch, OP_FETCH),
    W("!", w_store, OP_STORE),
    W("C@", w_c_fetch, OP_C_FETCH),
    W("C!", w_c_store, OP_C_STORE),
    W("+!", w_plus_store, OP_PLUS_STORE),
    W("-!", w_minus_store, OP_PURE),
    W("2@", w_two_fetch, OP_PURE),
    W("2!", w_two_store, OP_PURE),
    W("FILL", w_fill, OP_PURE),
    W("MOVE", w_move),
    W("ERASE", w_erase, OP_PURE),
    W("CELLS", w_cells, OP_CELLS),
    W("+", w_plus, OP_PLUS),
    W("-", w_minus, OP_MINUS),
    W("*", w_star, OP_STAR),
    W("/", w_slash, OP_PURE),
    W("MOD", w_mod, OP_PURE),
    W("/MOD", w_slash_mod, OP_PURE),
    W("*/", w_star_slash, OP_PURE),
    W("*/MOD", w_star_slash_mod, OP_PURE),
    W("1+", w_one_plus, OP_ONE_PLUS),
    W("1-", w_one_minus, OP_ONE_MINUS),
    W("2+", w_two_plus, OP_PURE),
    W("2-", w_two_minus, OP_PURE),
    W("2*", w_two_star, OP_TWO_STAR),
    W("2/", w_two_slash, OP_PURE),
    W("ABS", w_abs, OP_PURE),
    W("NEGATE", w_negate, OP_NEGATE),
    W("MIN", w_min, OP_PURE),
    W("MAX", w_max, OP_PURE),
    W("AND", w_and, OP_AND),
    W("OR", w_or, OP_OR),
    W("XOR", w_xor, OP_XOR),
    W("NOT", w_not, OP_PURE),
    W("INVERT", w_invert, OP_PURE),
    W("LSHIFT", w_lshift, OP_PURE),
    W("RSHIFT", w_rshift, OP_PURE),
    W("0=", w_zero_equal, OP_ZERO_EQUAL),
    W("0<", w_zero_less, OP_ZERO_LESS),
    W("0>", w_zero_greater, OP_PURE),
    W("0<>", w_zero_not_equal, OP_PURE),
    W("=", w_equal, OP_EQUAL),
    W("<>", w_not_equal, OP_NOT_EQUAL),
    W("<", w_less, OP_LESS),
    W(">", w_greater, OP_GREATER),
    W(">=", w_greater_equal, OP_PURE),
    W("<=", w_less_equal, OP_PURE),
    W("U<", w_u_less, OP_PURE),
    W("U>", w_u_greater, OP_PURE),
    W("WITHIN", w_within, OP_PURE),
    W("TRUE", w_true, OP_PURE),
    W("FALSE", w_false, OP_PURE),
    W("M+", w_m_plus),
    W("M-", w_m_minus),
    W("M*", w_m_star),
    W("M/MOD", w_m_slash_mod),
    // The four names below are registered again after the mixed words and
    // these later entries are the ones a search finds.
    W("MOD", w_mixed_mod, OP_PURE),
    W("/MOD", w_mixed_slash_mod, OP_PURE),
    W("*/", w_mixed_star_slash, OP_PURE),
    W("*/MOD", w_mixed_star_slash_mod, OP_PURE),
    W("S>D", w_s_to_d),
    W("D+", w_d_plus),
    W("D-", w_d_minus),
    W("DNEGATE", w_dnegate),
    W("DABS", w_dabs),
    W("DMAX", w_dmax),
    W("DMIN", w_dmin),
    W("D<", w_d_less),
    W("D=", w_d_equal),
    W("2DROP", w_two_drop, OP_TWO_DROP),
    W("2DUP", w_two_dup),
    W("2SWAP", w_two_swap),
    W("2OVER", w_two_over),
    W("2ROT", w_two_rot),
    W("2>R", w_two_to_r),
    W("2R>", w_two_r_from),
    W("2R@", w_two_r_fetch),
    W("D0=", w_d_zero_equal),
    W("D0<", w_d_zero_less),
    W("D2*", w_d_two_star),
    W("D2/", w_d_two_slash),
    W(".", w_dot, OP_PURE),
    W(".R", w_dot_r),
    W("U.", w_u_dot),
    W("U.R", w_u_dot_r),
    W("D.", w_d_dot),
    W("D.R", w_d_dot_r),
    W(".S", w_dot_s),
    W("?", w_question),
    W("DUMP", w_dump),
    W("<#", w_less_sharp),
    W("#", w_sharp),
    W("#S", w_sharp_s),
    W("#>", w_sharp_greater),
    W("HOLD", w_hold),
    W("SIGN", w_sign),
    W("BASE", w_base),
    W("DECIMAL", w_decimal),
    W("HEX", w_hex),
    W("OCTAL", w_octal),
    W("COUNT", w_count),
    W("EXPECT", w_expect),
    W("SPAN", w_span),
    W("QUERY", w_query),
    W("TIB", w_tib),
    W("WORD", w_word),
    W("(s\")", w_paren_s_quote),
    I("S\"", w_s_quote),
    W(">IN", w_to_in),
    W("SOURCE", w_source),
    W("BL", w_bl),
    I("[']", w_bracket_tick),
    W("LITERAL", w_nop_literal),
    W("[LITERAL]", w_nop_literal),
    W("CONVERT", w_convert),
    W("NUMBER", w_number),
    W("ENCLOSE", w_enclose),
    W("-TRAILING", w_dash_trailing),
    W("CMOVE", w_cmove),
    W("CMOVE>", w_cmove_up),
    W("COMPARE", w_compare),
    W("SEARCH", w_search),
    W("SCAN", w_scan),
    W("SKIP", w_skip),
    W("BLANK", w_blank),
    W("EMIT", w_emit, OP_PURE),
    W("CR", w_cr, OP_PURE),
    W("KEY", w_key),
    W("?TERMINAL", w_question_terminal),
    W("TYPE", w_type, OP_PURE),
    W("SPACE", w_space, OP_PURE),
    W("SPACES", w_spaces, OP_PURE),
    W("(do-string)", w_do_string),
    I(".\"", w_dot_quote),
    W("BLOCK", w_block),
    W("BUFFER", w_buffer),
    W("UPDATE", w_update),
    W("BLK-CONFIRM-FORMAT", w_blk_confirm_format),
    W("RELOCATE-BLOCK", w_relocate_block),
    W("SAVE-BUFFERS", w_save_buffers),
    W("EMPTY-BUFFERS", w_empty_buffers),
    W("FLUSH", w_flush),
    W("LOAD", w_load),
    W("LIST", w_list),
    W("THRU", w_thru),
    W("SCR", w_scr),
    W("-->", w_next_block),
    W("BLK-ACL-ALLOW@", w_blk_acl_allow_fetch),
    W("BLK-ACL-ALLOW!", w_blk_acl_allow_store),
    W("BLK-ACL-TTL@", w_blk_acl_ttl_fetch),
    W("BLK-ACL-TTL!", w_blk_acl_ttl_store),
    W("BLK-OWNER@", w_blk_owner_fetch),
    W("BLK-ATTACH", w_blk_attach),
    W("HERE", w_here),
    W("ALIGN", w_align),
    W("ALLOT", w_allot),
    W(",", w_comma),
    W("C,", w_c_comma),
    W("2,", w_two_comma),
    W("PAD", w_pad),
    W("SP!", w_sp_store),
    W("SP@", w_sp_fetch),
    W("LATEST", w_latest),
    W("SMUDGE", w_smudge),
    W("HIDDEN", w_hidden),
    W(">BODY", w_to_body),
    W(">NAME", w_to_name),
    W("NAME>", w_name_from),
    W(">LINK", w_to_link),
    W("LINK>", w_link_from),
    W("CFA", w_cfa),
    W("LFA", w_to_link),
    W("NFA", w_to_name),
    W("PFA", w_pfa),
    W("TRAVERSE", w_traverse),
    W("INTERPRET", w_interpret),
    W("FIND", w_find),
    W("'", w_tick),
    W("VOCABULARY", w_vocabulary),
    W("DEFINITIONS", w_definitions),
    W("CONTEXT", w_context),
    W("CURRENT", w_current),
    W("FORTH", w_forth),
    W("ORDER", w_order),
    W("(FIND)", w_paren_find),
    S(Step::VocabInit),

    // Outside the FORTH chain, CURRENT = FORTH.
    I("(", w_paren),
    I("\\", w_backslash),
    W("COLD", w_cold),
    W("WARM", w_warm),
    W("BYE", w_bye),
    W("REBOOT", w_reboot),
    W("SAVE-SYSTEM", w_save_system),
    W("WORDS", w_words),
    W("VLIST", w_vlist),
    W("SEE", w_see),
    W("PAGE", w_page),
    W("EXECUTE", w_execute),
    W("NOP", w_nop),
    W("79-STANDARD", w_79_standard),
    I("QUIT", w_quit),
    W("ABORT", w_abort),
    W("(ABORT\")", rt_abort_quote),
    I("ABORT\"", w_abort_quote),
    W("L", w_l),
    W("S", w_s),
    W("SHOW", w_show),
    W("EDIT", w_edit),
    I(":", w_colon),
    I(";", w_semicolon),
    W("CREATE", w_create),
    W("VARIABLE", w_variable),
    W("CONSTANT", w_constant),
    I("IMMEDIATE", w_immediate),
    W("STATE", w_state),
    I("[", w_left_bracket),
    I("]", w_right_bracket),
    W("FORGET", w_forget),
    W("FENCE", w_fence),
    I("COMPILE", w_compile),
    I("[COMPILE]", w_compile),
    W("LIT", rt_lit, OP_LIT),
    I("LITERAL", w_literal),
    W("does_rt", rt_does),
    I("DOES>", w_does),
    W("(BRANCH)", rt_branch, OP_BRANCH),
    W("(0BRANCH)", rt_zbranch, OP_ZBRANCH),
    W("(?DO)", rt_qdo),
    W("(DO)", rt_do, OP_DO),
    W("(LOOP)", rt_loop, OP_LOOP),
    W("(+LOOP)", rt_plus_loop, OP_PLUS_LOOP),
    W("(LEAVE)", rt_leave),
    I("IF", w_if),
    I("ELSE", w_else),
    I("THEN", w_then),
    I("BEGIN", w_begin),
    I("WHILE", w_while),
    I("REPEAT", w_repeat),
    I("AGAIN", w_again),
    I("UNTIL", w_until),
    I("?DO", w_qdo),
    I("DO", w_do),
    I("LOOP", w_loop),
    I("+LOOP", w_plus_loop),
    I("LEAVE", w_leave),
    W("I", w_i, OP_I),
    W("J", w_j, OP_J),
    W("UNLOOP", w_unloop),
    W("EXIT", w_exit, OP_EXIT),
    I("CASE", w_case),
    I("OF", w_of),
    I("ENDOF", w_endof),
    I("ENDCASE", w_endcase),
    W("WORD-ENTROPY", w_word_entropy),
    W("RESET-ENTROPY", w_reset_entropy),
    W("TOP-WORDS", w_top_words),
    W("(-", w_paren_dash),
    W("INIT", w_init),
    W("VERSION", w_version),
    W("SEED", w_seed),
    W("RANDOM", w_random),
    W("WAIT", w_wait),
    W("VOSK-AUTHENTICATE", w_vosk_authenticate),
    W("VOSK-SESSION?", w_vosk_session_q),
    W("VOSK-PUBKEY@", w_vosk_pubkey_fetch),
    W("VOSK-CERT-INSTALLED?", w_vosk_cert_installed_q),
    W("HEARTBEAT-TICKS@", w_heartbeat_ticks_fetch),

    S(Step::KelvarothVocab),
    // Extension words of KELVAROTH go here.
    W("ENTROPY@", w_entropy_fetch),
    W("ENTROPY!", w_entropy_store),
    W("WORD-ENTROPY", w_word_entropy),
    W("RESET-ENTROPY", w_reset_entropy),
    W("TOP-WORDS", w_top_words),
    W("(-", w_paren_dash),
    W("INIT", w_init),
    W("VERSION", w_version),
    W("SEED", w_seed),
    W("RANDOM", w_random),
    W("WAIT", w_wait),
    W("VOSK-AUTHENTICATE", w_vosk_authenticate),
    W("VOSK-SESSION?", w_vosk_session_q),
    W("VOSK-PUBKEY@", w_vosk_pubkey_fetch),
    W("VOSK-CERT-INSTALLED?", w_vosk_cert_installed_q),
    W("HEARTBEAT-TICKS@", w_heartbeat_ticks_fetch),
    W("INCLUDE", w_include),
    W("INCLUDED", w_included),

    S(Step::ForthDefinitions),
    W("ACL-MODE@", w_acl_mode_fetch),
    W("ACL-PINNED?", w_acl_pinned_q),
    W("ACL-TTL@", w_acl_ttl_fetch),
    W("ACL-ALLOW@", w_acl_allow_fetch),
    W("ACL-HEAT@", w_acl_heat_fetch),
    W("ACL-WORD-ID", w_acl_word_id),
    W("ACL-MODE!", w_acl_mode_store),
    W("ACL-TTL!", w_acl_ttl_store),
    W("ACL-ALLOW!", w_acl_allow_store),
    W("ACL-PIN", w_acl_pin),
    W("ACL-INHERIT", w_acl_inherit),
    W("ACL-INIT-PRIMITIVES", w_acl_init_primitives),
    W("BENCH-DICT-LOOKUP", w_bench_dict_lookup),
    W("PHYSICS-CACHE-STATS", w_physics_cache_stats),
    W("PHYSICS-TOGGLE-CACHE", w_physics_toggle_cache),
    W("PHYSICS-RESET-STATS", w_physics_reset_stats),
    W("PHYSICS-BUILD-INFO", w_physics_build_info),
    W("PHYSICS-BAYESIAN-REPORT", w_physics_bayesian_report),
    C("PIPELINING-SHOW-STATS", w_pipelining_show_stats),
    C("PIPELINING-SHOW-TOP-TRANSITIONS", w_pipelining_show_top_transitions),
    C("PIPELINING-RESET-ALL", w_pipelining_reset_all),
    C("PIPELINING-ENABLE", w_pipelining_enable),
    C("PIPELINING-STATS", w_pipelining_stats),
    C("PIPELINING-ANALYZE-WORD", w_pipelining_analyze_word),
    W("FREEZE-WORD", w_freeze_word),
    W("UNFREEZE-WORD", w_unfreeze_word),
    W("FROZEN?", w_frozen_q),
    W("HEAT!", w_heat_store),
    W("HEAT@", w_heat_fetch),
    W("SHOW-HEAT", w_show_heat),
    W("ALL-HEATS", w_all_heats),
    W("DECAY-RATE@", w_decay_rate_fetch),
    W("FREEZE-CRITICAL", w_freeze_critical),
    W("HEAT-PERCENTILES", w_heat_percentiles),
    W("LOOKUP-STRATEGY@", w_lookup_strategy_fetch),
    W("LOOKUP-STRATEGY!", w_lookup_strategy_store),
    W("REORG-BUCKETS", w_reorg_buckets),
    W("SHOW-HEAT-OPTIMIZATION", w_show_heat_optimization),
    W("COMPARE-LOOKUPS", w_compare_lookups),
    W("LOG-ERROR", w_log_error),
    W("LOG-WARN", w_log_warn),
    W("LOG-INFO", w_log_info),
    W("LOG-TEST", w_log_test),
    W("LOG-DEBUG", w_log_debug),
    W("LOG-LEVEL!", w_log_level_store),
    W("LOG-LEVEL@", w_log_level_fetch),
    W("(do-log-error)", rt_do_log_error),
    W("(do-log-warn)", rt_do_log_warn),
    W("(do-log-info)", rt_do_log_info),
    W("(do-log-test)", rt_do_log_test),
    W("(do-log-debug)", rt_do_log_debug),
    I("LOG-ERROR\"", w_log_error_quote),
    I("LOG-WARN\"", w_log_warn_quote),
    I("LOG-INFO\"", w_log_info_quote),
    I("LOG-TEST\"", w_log_test_quote),
    I("LOG-DEBUG\"", w_log_debug_quote),
    W("LOG-ERROR-STR", w_log_error_str),
    W("LOG-WARN-STR", w_log_warn_str),
    W("LOG-INFO-STR", w_log_info_str),
    W("LOG-TEST-STR", w_log_test_str),
    W("LOG-DEBUG-STR", w_log_debug_str),
    W("Q.+", w_q_plus, OP_PURE),
    W("Q.-", w_q_minus, OP_PURE),
    W("Q.*", w_q_star, OP_PURE),
    W("Q./", w_q_slash, OP_PURE),
    W("Q.ABS", w_q_abs, OP_PURE),
    W("Q.NEG", w_q_neg, OP_PURE),
    W("Q.LOG", w_q_log, OP_PURE),
    W("Q.EXP", w_q_exp, OP_PURE),
    W("Q.SQRT", w_q_sqrt, OP_PURE),
    W("Q.SIN", w_q_sin, OP_PURE),
    W("Q.COS", w_q_cos, OP_PURE),
    W("Q.FROM-INT", w_q_from_int, OP_PURE),
    W("Q.TO-INT", w_q_to_int, OP_PURE),
    W("Q.1", w_q_one, OP_PURE),
    W("Q.0", w_q_zero, OP_PURE),
    W("Q.SCALE", w_q_scale, OP_PURE),
    W("Q.=", w_q_equal, OP_PURE),
    W("Q.<", w_q_less, OP_PURE),
    W("Q.>", w_q_greater, OP_PURE),
    W("Q.0=", w_q_zero_equal, OP_PURE),
    W("Q.MAX", w_q_max, OP_PURE),
    W("Q.MIN", w_q_min, OP_PURE),
    W("Q.PRINT", w_q_print, OP_PURE),
    W("Q.VARIANCE", w_q_variance, OP_PURE),
    W("INFER-DECAY-SLOPE", w_infer_decay_slope),
    W("INFER-WINDOW-WIDTH", w_infer_window_width),
    W("WINDOW-DIVERSITY", w_window_diversity),
    W("INFER-RUN", w_infer_run),
    W("INFER-WINDOW@", w_infer_window_fetch),
    W("INFER-DECAY@", w_infer_decay_fetch),
    W("INFER-VARIANCE@", w_infer_variance_fetch),
    W("INFER-FIT@", w_infer_fit_fetch),
    W("INFER-EARLY-EXIT@", w_infer_early_exit_fetch),
    W("L8-MODE", w_l8_mode),
    W("L8-UPDATE", w_l8_update),
    W("L8-APPLY", w_l8_apply),
    W("L8-TABLE-FORCE", w_l8_table_force),
    W("BAYES-CACHE-MEAN", w_bayes_cache_mean, OP_PURE),
    W("BAYES-CACHE-LOWER", w_bayes_cache_lower, OP_PURE),
    W("BAYES-CACHE-UPPER", w_bayes_cache_upper, OP_PURE),
    W("BAYES-BUCKET-MEAN", w_bayes_bucket_mean, OP_PURE),
    W("BAYES-BUCKET-LOWER", w_bayes_bucket_lower, OP_PURE),
    W("BAYES-BUCKET-UPPER", w_bayes_bucket_upper, OP_PURE),
    W("DEFER", w_defer),
    W("IS", w_is),
    W("DEFER@", w_defer_fetch),
    W("KBD-SCAN", w_kbd_scan),
    W("KBD-DEBUG", w_kbd_debug),
    W("VKBD-EVENT", w_vkbd_event),
    W("VKBD-DEBUG", w_vkbd_debug),
    W("KEY-EVENT", w_key_event),
    W("ALT+TAB", w_alt_tab),
};

// Creates KELVAROTH and, only if that succeeds, selects it and makes it CURRENT. The lookup at the
// end turns a missing vocabulary into a bootstrap failure, whatever vocab_create reported.
void kelvaroth_vocabulary(VM* vm) {
    static const char kName[] = "KELVAROTH";
    // sizeof counts the terminating NUL, so len is 10 - 1 = 9, the letters of KELVAROTH.
    const size_t len = sizeof kName - 1;
    // Selection and DEFINITIONS run only when vocab_create reports success; otherwise the search
    // order and CURRENT stay as they were.
    if (vocab_create(vm, kName, len)) {
        // current_word is saved and put back, so clearing it for the handler leaves the VM's own
        // value unchanged once this function returns.
        DictEntry* saved = vm->current_word;
        vm->current_word = nullptr;  // the vocabulary handler then selects latest, the new vocabulary
        vocab_select_handler(vm);
        vm->current_word = saved;
        // Runs after selection, so DEFINITIONS makes the newly selected KELVAROTH the CURRENT
        // vocabulary.
        w_definitions(vm);
    }
    // Checked even when creation failed, so bootstrap stops only if no KELVAROTH entry can be
    // found at all; an existing entry found here is accepted.
    if (dict_find(vm, kName, len) == nullptr) {
        vm_fail(vm, "bootstrap: missing vocabulary '%s'", kName);
    }
}

}  // namespace

// Walks kWordSet once, top to bottom, with no sorting or deduplication, so the table order becomes
// the dictionary order. Word rows create entries, and step rows change the search order and
// CURRENT between the groups.
void word_set_register(VM* vm) {
    for (const Row& row : kWordSet) {
        switch (row.step) {
            case Step::Word:
            case Step::Created: {
                // Word rows use vm_register_word. Created rows use vm_create_word with the length
                // from strlen, which is 16 for "PIPELINING-STATS".
                DictEntry* e = row.step == Step::Word ? vm_register_word(vm, row.name, row.fn)
                                                      : vm_create_word(vm, row.name, std::strlen(row.name), row.fn);
                // A null entry means no word was made. The row's class and immediacy are then
                // skipped, no failure is raised here, and the loop continues with the next row.
                if (e == nullptr) break;
                // The core classes its own runtime words itself; a row must agree with it.
                assert(inner_op_for(row.fn) == OP_CALL || inner_op_for(row.fn) == row.op);
                // Set on every created entry, so a row that keeps the default still stores OP_CALL
                // explicitly.
                dict_set_class(e, row.op);
                // vm_make_immediate receives only the VM, not e, so this call stays directly after
                // this row's registration and before the next row adds a word.
                if (row.immediate) vm_make_immediate(vm);
                break;
            }
            // Only the step rows do vocabulary work; their position in the table is what places
            // them between the word groups.
            case Step::VocabInit:
                vocab_init(vm);
                break;
            case Step::KelvarothVocab:
                kelvaroth_vocabulary(vm);
                break;
            case Step::ForthDefinitions:
                // FORTH runs before DEFINITIONS, so FORTH becomes CURRENT again and the rows after
                // this step stop going into KELVAROTH.
                w_forth(vm);
                w_definitions(vm);
                break;
        }
    }
}
