#pragma once
// Compile-time conversion of the console texts from UTF-8 (as they stand,
// readable, in the message catalogue) to Shift-JIS (code page 932), the bytes
// that the program writes.  Only the characters that the catalogue uses are in
// the table; a text with any other character does not compile.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace inb::sjis {

struct Entry {
  char32_t code_point;
  std::uint16_t sjis;  // lead byte * 256 + trail byte
};

// Sorted by code point.
inline constexpr Entry table[] = {
    {0x3042, 0x82A0},  // あ
    {0x3044, 0x82A2},  // い
    {0x3048, 0x82A6},  // え
    {0x304A, 0x82A8},  // お
    {0x304B, 0x82A9},  // か
    {0x304C, 0x82AA},  // が
    {0x304D, 0x82AB},  // き
    {0x304E, 0x82AC},  // ぎ
    {0x304F, 0x82AD},  // く
    {0x3051, 0x82AF},  // け
    {0x3053, 0x82B1},  // こ
    {0x3055, 0x82B3},  // さ
    {0x3057, 0x82B5},  // し
    {0x3058, 0x82B6},  // じ
    {0x3059, 0x82B7},  // す
    {0x305A, 0x82B8},  // ず
    {0x305B, 0x82B9},  // せ
    {0x305F, 0x82BD},  // た
    {0x3063, 0x82C1},  // っ
    {0x3064, 0x82C2},  // つ
    {0x3066, 0x82C4},  // て
    {0x3067, 0x82C5},  // で
    {0x3068, 0x82C6},  // と
    {0x306A, 0x82C8},  // な
    {0x306B, 0x82C9},  // に
    {0x306E, 0x82CC},  // の
    {0x306F, 0x82CD},  // は
    {0x3073, 0x82D1},  // び
    {0x3078, 0x82D6},  // へ
    {0x3079, 0x82D7},  // べ
    {0x307E, 0x82DC},  // ま
    {0x3081, 0x82DF},  // め
    {0x3082, 0x82E0},  // も
    {0x3088, 0x82E6},  // よ
    {0x308A, 0x82E8},  // り
    {0x308B, 0x82E9},  // る
    {0x308C, 0x82EA},  // れ
    {0x308D, 0x82EB},  // ろ
    {0x308F, 0x82ED},  // わ
    {0x3092, 0x82F0},  // を
    {0x3093, 0x82F1},  // ん
    {0x30A1, 0x8340},  // ァ
    {0x30A3, 0x8342},  // ィ
    {0x30A4, 0x8343},  // イ
    {0x30A6, 0x8345},  // ウ
    {0x30AD, 0x834C},  // キ
    {0x30B3, 0x8352},  // コ
    {0x30BD, 0x835C},  // ソ
    {0x30BF, 0x835E},  // タ
    {0x30C8, 0x8367},  // ト
    {0x30C9, 0x8368},  // ド
    {0x30D1, 0x8370},  // パ
    {0x30D4, 0x8373},  // ピ
    {0x30D5, 0x8374},  // フ
    {0x30E5, 0x8385},  // ュ
    {0x30EB, 0x838B},  // ル
    {0x30F3, 0x8393},  // ン
    {0x30FC, 0x815B},  // ー
    {0x4E00, 0x88EA},  // 一
    {0x4E0A, 0x8FE3},  // 上
    {0x4E0B, 0x89BA},  // 下
    {0x4E26, 0x95C0},  // 並
    {0x4E2D, 0x9286},  // 中
    {0x4E86, 0x97B9},  // 了
    {0x4EA4, 0x8CF0},  // 交
    {0x4ED8, 0x9574},  // 付
    {0x4EE5, 0x88C8},  // 以
    {0x4F53, 0x91CC},  // 体
    {0x4F7F, 0x8E67},  // 使
    {0x4FC2, 0x8C57},  // 係
    {0x500B, 0x8CC2},  // 個
    {0x5148, 0x90E6},  // 先
    {0x5165, 0x93FC},  // 入
    {0x5168, 0x9153},  // 全
    {0x5171, 0x8BA4},  // 共
    {0x51E6, 0x8F88},  // 処
    {0x51FA, 0x8F6F},  // 出
    {0x5206, 0x95AA},  // 分
    {0x5217, 0x97F1},  // 列
    {0x5236, 0x90A7},  // 制
    {0x529B, 0x97CD},  // 力
    {0x52A0, 0x89C1},  // 加
    {0x53EF, 0x89C2},  // 可
    {0x53F7, 0x8D86},  // 号
    {0x5408, 0x8D87},  // 合
    {0x540C, 0x93AF},  // 同
    {0x540D, 0x96BC},  // 名
    {0x5728, 0x8DDD},  // 在
    {0x5834, 0x8FEA},  // 場
    {0x591A, 0x91BD},  // 多
    {0x59CB, 0x8E6E},  // 始
    {0x5B50, 0x8E71},  // 子
    {0x5B58, 0x91B6},  // 存
    {0x5B6B, 0x91B7},  // 孫
    {0x5B9A, 0x92E8},  // 定
    {0x5C11, 0x8FAD},  // 少
    {0x5E74, 0x944E},  // 年
    {0x5F35, 0x92A3},  // 張
    {0x5F53, 0x9396},  // 当
    {0x5F62, 0x8C60},  // 形
    {0x5F8C, 0x8CE3},  // 後
    {0x5FC5, 0x954B},  // 必
    {0x6027, 0x90AB},  // 性
    {0x614B, 0x91D4},  // 態
    {0x616E, 0x97B6},  // 慮
    {0x629E, 0x91F0},  // 択
    {0x62BC, 0x899F},  // 押
    {0x62E1, 0x8A67},  // 拡
    {0x6301, 0x8E9D},  // 持
    {0x6307, 0x8E77},  // 指
    {0x63DB, 0x8AB7},  // 換
    {0x6570, 0x9094},  // 数
    {0x65B0, 0x9056},  // 新
    {0x65B9, 0x95FB},  // 方
    {0x65E5, 0x93FA},  // 日
    {0x6642, 0x8E9E},  // 時
    {0x66F8, 0x8F91},  // 書
    {0x6708, 0x8C8E},  // 月
    {0x6B62, 0x8E7E},  // 止
    {0x6BCD, 0x95EA},  // 母
    {0x6CD5, 0x9640},  // 法
    {0x6F14, 0x8989},  // 演
    {0x7121, 0x96B3},  // 無
    {0x7236, 0x9583},  // 父
    {0x73FE, 0x8CBB},  // 現
    {0x7406, 0x979D},  // 理
    {0x751F, 0x90B6},  // 生
    {0x7528, 0x9770},  // 用
    {0x756A, 0x94D4},  // 番
    {0x76F4, 0x92BC},  // 直
    {0x79D2, 0x9562},  // 秒
    {0x7B97, 0x8E5A},  // 算
    {0x7D42, 0x8F49},  // 終
    {0x7D71, 0x939D},  // 統
    {0x7E01, 0x898F},  // 縁
    {0x8003, 0x8D6C},  // 考
    {0x80FD, 0x945C},  // 能
    {0x8840, 0x8C8C},  // 血
    {0x884C, 0x8D73},  // 行
    {0x8981, 0x9776},  // 要
    {0x8996, 0x8E8B},  // 視
    {0x89AA, 0x9065},  // 親
    {0x8A72, 0x8A59},  // 該
    {0x8D8A, 0x897A},  // 越
    {0x8FD1, 0x8BDF},  // 近
    {0x901A, 0x92CA},  // 通
    {0x904E, 0x89DF},  // 過
    {0x9078, 0x9149},  // 選
    {0x9589, 0x95C2},  // 閉
    {0x958B, 0x8A4A},  // 開
    {0x9593, 0x8AD4},  // 間
    {0x95A2, 0x8AD6},  // 関
    {0x9650, 0x8CC0},  // 限
    {0x9806, 0x8F87},  // 順
    {0x9AD8, 0x8D82},  // 高
    {0xFF06, 0x8195},  // ＆
    {0xFF0C, 0x8143},  // ，
    {0xFF10, 0x824F},  // ０
    {0xFF11, 0x8250},  // １
    {0xFF12, 0x8251},  // ２
    {0xFF13, 0x8252},  // ３
    {0xFF1D, 0x8181},  // ＝
};

// A string literal usable as a template argument.
template <std::size_t N>
struct Literal {
  char text[N]{};
  consteval Literal(const char (&s)[N]) { std::copy_n(s, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// Decodes one UTF-8 sequence at s[i]; advances i.
constexpr char32_t decode(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  const int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : -1;
  if (extra < 0) throw "invalid UTF-8 in a console text";
  char32_t cp = b0 & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    if (i + k >= s.size()) throw "truncated UTF-8 in a console text";
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  }
  i += extra + 1;
  return cp;
}

constexpr std::uint16_t lookup(char32_t cp) {
  for (const Entry& e : table)
    if (e.code_point == cp) return e.sjis;
  throw "a console text uses a character missing from the Shift-JIS table";
}

constexpr std::size_t encoded_size(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) n += decode(s, i) < 0x80 ? 1 : 2;
  return n;
}

template <Literal S>
constexpr auto encode() {
  std::array<char, encoded_size(S.view())> out{};
  std::size_t o = 0;
  const std::string_view s = S.view();
  for (std::size_t i = 0; i < s.size();) {
    const char32_t cp = decode(s, i);
    if (cp < 0x80) {
      out[o++] = static_cast<char>(cp);
    } else {
      const std::uint16_t code = lookup(cp);
      out[o++] = static_cast<char>(code >> 8);
      out[o++] = static_cast<char>(code & 0xFF);
    }
  }
  return out;
}

template <Literal S>
inline constexpr auto encoded = encode<S>();

}  // namespace inb::sjis
