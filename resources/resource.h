// Resource ids of the program's own module: the two dialog templates and their controls.
// Shared by the .rc file, the window procedures and the tests that check the templates.
#pragma once

#define IDD_RACK 134
#define IDD_SLOT 135

// Rack window (template 134).
#define IDC_MIDI_LIST 1000
#define IDC_MESSAGES 1001
#define IDC_MUTE_0 1004
#define IDC_MUTE_1 1005
#define IDC_MUTE_2 1006
#define IDC_MUTE_3 1007
#define IDC_SETUP_LOAD 1009
#define IDC_SETUP_SAVE 1010
#define IDC_CLEAR 1011
#define IDC_OUTPUT_PAIR_1 1020
#define IDC_OUTPUT_PAIR_2 1021
#define IDC_INPUT_PAIR_0 1023
#define IDC_INPUT_PAIR_1 1025
#define IDC_INPUT_PAIR_2 1026
#define IDC_OUTPUT_PAIR_3 1027
#define IDC_INPUT_PAIR_3 1030
#define IDC_OUTPUT_PAIR_0 1033
#define IDC_DRIVER_LIST 1042
#define IDC_CONTROL_PANEL 1043
#define IDC_START_STOP 1044
#define IDC_MIDI_GROUP 1051

// Slot panel (template 135).
#define IDC_SLOT_MIDI 1012
#define IDC_LOAD_PLUG 1046
#define IDC_EDIT 1047
#define IDC_PROGRAMS 1049
#define IDC_LOAD_FXP 1050
#define IDC_LOAD_FXB 1051
#define IDC_SAVE_FXP 1052
#define IDC_SAVE_FXB 1053
#define IDC_BYPASS 1054
