// The content view's key table: the special keys and their keypad twins, the keypad's
// characters with Num Lock, Latin-1 and Unicode keysyms as characters (the first UTF-16 unit
// beyond the basic plane), and keys without a character.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "Platform/CX11ContentView.h"

using qel::CX11ContentView;

TEST(CX11ContentViewKeys, KeysymsBecomeTheFrameworksKeyCodes)
{
    const struct {
        unsigned long keysym;
        int32_t code;
    } kCases[] = {
        {XK_Escape, 0xE001},      {XK_Insert, 0xE002},   {XK_KP_Insert, 0xE002},    {XK_Delete, 0xE003},
        {XK_KP_Delete, 0xE003},   {XK_BackSpace, 0xE004}, {XK_Tab, 0xE005},         {XK_ISO_Left_Tab, 0xE005},
        {XK_Return, 0xE006},      {XK_KP_Enter, 0xE006}, {XK_Home, 0xE007},         {XK_KP_Home, 0xE007},
        {XK_End, 0xE008},         {XK_Page_Up, 0xE009},  {XK_KP_Page_Down, 0xE00A}, {XK_Left, 0xE00B},
        {XK_KP_Right, 0xE00C},    {XK_Up, 0xE00D},       {XK_Down, 0xE00E},
        {XK_a, 'a'},              {XK_A, 'A'},           {XK_space, ' '},           {XK_adiaeresis, 0xE4},
        {XK_KP_5, '5'},           {XK_KP_Decimal, '.'},  {XK_KP_Add, '+'},
        {0x010020AC, 0x20AC},     // the euro sign as a Unicode keysym
        {0x0101F600, 0xD83D},     // beyond the basic plane: the high surrogate
        {XK_EuroSign, 0x20AC},    {XK_F1, 0},            {XK_Shift_L, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.keysym);
        EXPECT_EQ(CX11ContentView::frameworkKeyCode(c.keysym), c.code);
    }
}
