// The two report jobs of the compiler window that write only to the system log: the
// source-line count of a dropped project folder and the summary of a profile export.
#ifndef ZDK_REPORTS_H
#define ZDK_REPORTS_H

#include "Mrtc.h"
#include "MRTC_Str.h"

// One function or scope of a profile export: its name, sample count and share of all
// samples in percent.
class CXLSEntry : public CReferenceCount
{
public:
	CStr m_Name;
	int32 m_Count;
	fp32 m_Share;

	CXLSEntry() : m_Count(0), m_Share(0.0f) {}
	CXLSEntry(const CStr& _Name, int32 _Count) : m_Name(_Name), m_Count(_Count), m_Share(0.0f) {}

	// Report order: larger counts first. Negative when this entry comes first.
	int Compare(const CXLSEntry& _Other) const;
};

// Walks _Folder (a path with "/" or "\", without a trailing separator) and its
// subfolders for files with the extensions "CPP", "H" and "C" (any case). Logs
// "        %8d, %8d, <folder>\<file>" with lines and bytes for each, then for each
// folder holding counted lines "Lines %8d, Size %8d, <folder>\", and adds the folder's
// totals into _Lines and _Bytes (sums stop at the largest 32-bit value). The caller
// logs the grand total. A missing folder adds nothing. Folders nested deeper than 64
// levels (a link back to a parent folder) raise CCException; an unreadable source
// file raises the file layer's exception.
void CountSourceLines_r(CStr _Folder, int32& _Lines, int32& _Bytes);

// The number of lines in a text file: 0 for an empty file; a last line without a line
// break counts, an empty line after the last break does not. Lines of any length
// count once. An unreadable file raises the file layer's exception.
int CountLines(CStr _FileName);

// Summarises a tab-separated profile export: the first line (headings) is skipped,
// each other non-blank line gives a name (text before the first tab) and a sample
// count (C-notation integer after it; 0 when missing). Logs, largest count first,
// "%5.2f%% (%5.2f%%), %4.d, %5.2fms (%5.2fms), <name>" with the share, the running
// share, the count and both shares of a 33 ms frame. When all counts sum to 0 every
// share is 0. An unreadable file raises the file layer's exception.
void PrintProfileXLS(CStr _FileName);

#endif
