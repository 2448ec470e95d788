/*
 * Ties each console text to its converted bytes at compile time and gives it a name. A literal
 * goes as a template argument to message, which has sjis::encoded build the byte array and keeps
 * views of both forms in one constant object. The names in msg are references to these objects, so
 * a name used where a string_view is expected hands over the Shift-JIS bytes. All of it is
 * constant data, so no order of initialisation matters. The list all_messages is filled by hand,
 * so a new text has to be entered there as well.
 */
#pragma once
// The console texts of the program, in one place.  Each text stands here as it
// reads (UTF-8 in the source) and is converted at compile time to the
// Shift-JIS bytes that the program writes; lengths, layouts and the blanks
// inside the texts are part of the program's output.  Lines are made of these
// texts with the layouts of the record layer (A items, 3X for menu lines).
#include <initializer_list>
#include <span>
#include <string_view>

#include "support/console/sjis.hpp"

namespace inb {

// Holds views only and owns nothing. Those that message makes point at constants of static storage
// and can be copied freely; one built by hand from a temporary string would dangle.
struct Message {
  std::string_view utf8;   // the text as it reads
  // Not null-terminated: the array behind it has exactly as many elements as there are encoded
  // bytes, so the length must come from size().
  std::string_view bytes;  // the Shift-JIS bytes written
  // Implicit, so a Message passes as text and yields the bytes to write; where the readable form
  // is meant, utf8 has to be named.
  constexpr operator std::string_view() const { return bytes; }
};

// Equal literals share one object; literals that differ even by a single blank get their own. For
// "時", utf8 holds the three bytes E6 99 82, which decode to U+6642, and the table turns that into
// the two bytes 8E 9E.
template <sjis::Literal S>
inline constexpr Message message{S.view(), {sjis::encoded<S>.data(), sjis::encoded<S>.size()}};

namespace msg {

// --- dialogue --------------------------------------------------------------
inline constexpr const Message& pedigree_prompt = message<"血統ファイル名を入力して下さい.">;
inline constexpr const Message& no_such_file = message<"指定したファイルが存在しません.">;
inline constexpr const Message& parent_menu_head1 = message<"個体の親番号が個体番号の列にない場合の">;
inline constexpr const Message& parent_menu_head2 = message<"処理方法を選択して下さい(1-2).">;
inline constexpr const Message& parent_menu_1a = message<"1. 共通な親番号を持つ個体間の血縁関係を">;
// The second half of the sentence begun in parent_menu_1a. It has no leading blanks of its own, so
// any indent comes from the layout.
inline constexpr const Message& parent_menu_1b = message<"無視する.">;
inline constexpr const Message& parent_menu_2a = message<"2. 共通な親番号を持つ個体間の血縁関係を">;
inline constexpr const Message& parent_menu_2b = message<"考慮する.">;
// The digits here are full-width, two bytes each (１ is 82 50), while those of the menu lines are
// ASCII, one byte each. Exchanging one kind for the other changes the length of the line.
inline constexpr const Message& choose_1_or_2 = message<"１または２のいずれかを選択して下さい.">;
inline constexpr const Message& form_menu_head = message<"近交係数のファイルへの出力形態を選択して下さい(1-3).">;
inline constexpr const Message& form_menu_1 = message<"1. 血統ファイルの個体順に出力する.">;
// ソ is written as 83 5C, and its second byte equals an ASCII backslash; 能 (94 5C) in the storage
// texts does the same. Code that searches these bytes for ASCII must step by whole characters.
inline constexpr const Message& form_menu_2 = message<"2. ソートした個体番号順に出力する.">;
inline constexpr const Message& form_menu_3 = message<"3. １および２のファイルを出力する.">;
inline constexpr const Message& choose_1_2_or_3 = message<"１,２または３のいずれかを選択して下さい.">;
inline constexpr const Message& sort_name_note1 = message<"２のファイルは１のファイル名に拡張子">;
// Only tells the user the suffix; no file name is built from this text.
inline constexpr const Message& sort_name_note2 = message<"'.SORT'を付けて出力されます.">;
inline constexpr const Message& result_prompt = message<"近交係数の出力ファイル名を入力して下さい.">;
inline constexpr const Message& same_as_pedigree = message<"指定したファイルは血統ファイルと同一名です.">;
inline constexpr const Message& already_exists = message<"指定したファイルはすでに存在します.">;
inline constexpr const Message& overwrite_question = message<"ファイルを上書きしてもよろしいですか(Y/N).">;
inline constexpr const Message& sorted_exists1 = message<"指定した拡張子付きファイルはすでに">;
inline constexpr const Message& sorted_exists2 = message<"存在します.">;
inline constexpr const Message& relationship_question = message<"血縁係数を算出しますか(Y/N).">;
inline constexpr const Message& pair_prompt = message<"血縁ファイル名を入力して下さい.">;
inline constexpr const Message& result_same_as_pair1 = message<"近交係数の出力ファイルが血縁ファイルと">;
// Completes two sentences that break off at the particle と: result_same_as_pair1 and
// same_as_result1. A change of wording here has to suit both.
inline constexpr const Message& same_name_tail = message<"同一名です.">;
inline constexpr const Message& relationship_result_prompt = message<"出力先のファイル名を入力して下さい.">;
inline constexpr const Message& same_as_pair = message<"指定したファイルは血縁ファイルと同一名です.">;
inline constexpr const Message& same_as_result1 = message<"指定したファイルは近交係数の出力ファイルと">;

// --- counting pass and work storage ----------------------------------------
inline constexpr const Message& total_animals = message<"全個体数                =">;
inline constexpr const Message& over_limit = message<"個体数が制限を越えています.">;
// Not the same text as raise_limit_added, which has し直して for して and so is four bytes longer (43
// against 39).
inline constexpr const Message& raise_limit_count = message<"制限を拡張した後，コンパイルして下さい.">;
inline constexpr const Message& animals_in_file = message<"血統ファイル中に存在する個体数  =">;
inline constexpr const Message& storage_failure1a = message<"現在使用中のコンピュータでは個体数が">;
inline constexpr const Message& storage_failure1b = message<"多過ぎる可能性があります.">;
inline constexpr const Message& storage_failure2a = message<"より性能の高いコンピュータを使用するか">;
inline constexpr const Message& storage_failure2b = message<"個体数を少なくする必要があります.">;

// --- time-stamp lines --------------------------------------------------------
inline constexpr const Message& hours = message<"時">;
inline constexpr const Message& minutes = message<"分">;
inline constexpr const Message& seconds = message<"秒">;
inline constexpr const Message& phase_sort = message<"個体番号ソート開始">;
inline constexpr const Message& phase_inbreeding = message<"近交係数の算出開始">;
inline constexpr const Message& phase_relationship = message<"血縁係数の算出開始">;
inline constexpr const Message& phase_output = message<"近交係数の出力開始">;
inline constexpr const Message& phase_end = message<"近交係数の演算終了">;

// --- pedigree checks -----------------------------------------------------------
inline constexpr const Message& own_parent = message<"個体番号と親番号が同一です.">;
inline constexpr const Message& row_of_animal = message<"当該個体番号の行  =">;
// Eight two-byte characters, two blanks and the sign make 8 * 2 + 2 + 1 = 19 bytes. That equals
// the length of row_of_animal and of row_blank, so what follows any of the three starts in the
// same column.
inline constexpr const Message& animal_and_parent = message<"個体番号＆親番号  =">;
inline constexpr const Message& not_positive = message<"個体番号＝０以下の個体が存在します.">;
inline constexpr const Message& duplicate_head = message<"同一個体番号(">;
// Closes the bracket that duplicate_head opens, so the number belongs between the two; the blank
// before the bracket is part of the text.
inline constexpr const Message& duplicate_tail = message<" )が存在します.">;
inline constexpr const Message& row_blank = message<"                   ">;  // 19 blanks

// --- parents not listed as animals ---------------------------------------------
inline constexpr const Message& added_count = message<"新たに加わった個体数    =">;
inline constexpr const Message& raise_limit_added = message<"制限を拡張した後，コンパイルし直して下さい.">;
inline constexpr const Message& added_common = message<"新たに加わった共通な親の数  =">;
inline constexpr const Message& animals_of_file = message<"血統ファイル中の個体数      =">;
// Padded to 29 bytes like the two texts before it: 13 * 2 + 2 + 1, 11 * 2 + 6 + 1 and here 4 * 2 +
// 20 + 1. It differs from total_animals only in its blanks, so the two can't stand in for each
// other.
inline constexpr const Message& all_animals = message<"全個体数                    =">;

// --- coding and loops --------------------------------------------------------------
inline constexpr const Message& renumber_notice1 = message<"個体番号が生年月日順に並んでいないため, ">;
// Completes renumber_notice1, whose closing comma and blank are ASCII and count among its bytes.
inline constexpr const Message& renumber_notice2 = message<"番号の並べ換えを行います.">;
inline constexpr const Message& loop_row_head = message<"個体番号の行(">;
inline constexpr const Message& loop_row_tail = message<" )">;
// Begins with the particle の, so it can't stand alone and reads on from a text before it. The
// three loop texts differ only in the word for the parent: 父, 母 or 親.
inline constexpr const Message& sire_loop = message<"の父番号が当該個体の子孫の番号に存在します.">;
inline constexpr const Message& dam_loop = message<"の母番号が当該個体の子孫の番号に存在します.">;
inline constexpr const Message& mixed_loop = message<"の親番号が当該個体の子孫の番号に存在します.">;

// --- inbreeding progress -------------------------------------------------------------
inline constexpr const Message& progress_first = message<"近交係数の算出が終了した個体数 =">;
// Its 31 blanks cover the 15 two-byte characters and one blank of progress_first, so the sign is
// byte 32 in both and the counts stand under each other.
inline constexpr const Message& progress_next = message<"                               =">;  // 31 blanks

// --- relationship pass ---------------------------------------------------------------
inline constexpr const Message& pair_not_found1 = message<"血縁ファイルの個体番号が血統ファイルに">;
inline constexpr const Message& pair_not_found2 = message<"存在しません.">;
inline constexpr const Message& pair_abandoned = message<"血縁係数の算出を中止します.">;

// --- a console window of the program's own, at its end --------------------------------
inline constexpr const Message& press_enter = message<"Enter キーを押すと, このウィンドウを閉じます.">;

}  // namespace msg

// Every text above, for the encoding test.
inline constexpr const Message* all_messages[] = {
    &msg::pedigree_prompt, &msg::no_such_file, &msg::parent_menu_head1, &msg::parent_menu_head2,
    &msg::parent_menu_1a, &msg::parent_menu_1b, &msg::parent_menu_2a, &msg::parent_menu_2b,
    &msg::choose_1_or_2, &msg::form_menu_head, &msg::form_menu_1, &msg::form_menu_2,
    &msg::form_menu_3, &msg::choose_1_2_or_3, &msg::sort_name_note1, &msg::sort_name_note2,
    &msg::result_prompt, &msg::same_as_pedigree, &msg::already_exists, &msg::overwrite_question,
    &msg::sorted_exists1, &msg::sorted_exists2, &msg::relationship_question, &msg::pair_prompt,
    &msg::result_same_as_pair1, &msg::same_name_tail, &msg::relationship_result_prompt,
    &msg::same_as_pair, &msg::same_as_result1, &msg::total_animals, &msg::over_limit,
    &msg::raise_limit_count, &msg::animals_in_file, &msg::storage_failure1a,
    &msg::storage_failure1b, &msg::storage_failure2a, &msg::storage_failure2b, &msg::hours,
    &msg::minutes, &msg::seconds, &msg::phase_sort, &msg::phase_inbreeding,
    &msg::phase_relationship, &msg::phase_output, &msg::phase_end, &msg::own_parent,
    &msg::row_of_animal, &msg::animal_and_parent, &msg::not_positive, &msg::duplicate_head,
    &msg::duplicate_tail, &msg::row_blank, &msg::added_count, &msg::raise_limit_added,
    &msg::added_common, &msg::animals_of_file, &msg::all_animals, &msg::renumber_notice1,
    &msg::renumber_notice2, &msg::loop_row_head, &msg::loop_row_tail, &msg::sire_loop,
    &msg::dam_loop, &msg::mixed_loop, &msg::progress_first, &msg::progress_next,
    &msg::pair_not_found1, &msg::pair_not_found2, &msg::pair_abandoned, &msg::press_enter,
};

}  // namespace inb
