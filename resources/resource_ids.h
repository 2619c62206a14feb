// Dialog, control and icon identifiers: the one home shared by qxsetup.rc and
// the code. Plain #defines, so windres can read this file too.
#pragma once

// Dialog templates.
#define IDD_PASSWORD 101        // "Self-Extractor Password"
#define IDD_PROGRESS 102        // "Velmo Quillary Self-Extractor"
#define IDD_SELECT_VERSION 103  // "Select Quillary Version"

// Controls of the progress dialog.
#define IDC_PROGRESS_BAR 1000
#define IDC_PROGRESS_TEXT 1001

// Controls of the password dialog.
#define IDC_PASSWORD_EDIT 1003
#define IDC_PASSWORD_WARNING 1004

// Controls of the version selection dialog.
#define IDC_BROWSE 1001
#define IDC_VERSION_LIST 1002

// Command the progress dialog posts to itself to start its job.
#define IDC_START_JOB 0x400

// Open-file dialog: its file-name edit box (edt1).
#define IDC_OPENFILE_NAME_EDIT 0x480

#define IDC_STATIC_TEXT -1
