// The source-line count and the profile-export summary: report jobs that read files
// and write their findings to the system log.
#include "ZDK_Reports.h"
#include "MDA_Vector.h"
#include "MFile.h"
#include "MFile_Misc.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <algorithm>
#include <vector>

namespace
{
enum
{
	MAXFOLDERDEPTH = 64,
};

// _Total + _Add, stopping at the 32-bit limits instead of overflowing.
int32 SaturatingAdd(int32 _Total, int64 _Add)
{
	int64 Sum = int64(_Total) + _Add;
	if (Sum > int64(0x7fffffff))
		return 0x7fffffff;
	if (Sum < -int64(0x7fffffff) - 1)
		return -0x7fffffff - 1;
	return int32(Sum);
}

bool IsSourceExtension(const CStr& _Ext)
{
	CStr Ext = _Ext.UpperCase();
	return Ext == "CPP" || Ext == "H" || Ext == "C";
}

void CountSourceLines_Level(const CStr& _Folder, int32& _Lines, int32& _Bytes, int _Depth)
{
	if (_Depth > MAXFOLDERDEPTH)
		ThrowError_static("CountSourceLines_r",
			CStr("Folders are nested more than %d levels deep (a link back to a parent folder?): %s",
				int(MAXFOLDERDEPTH), _Folder.Str())
				.Str());

	CDirectoryNode Dir;
	Dir.ReadDirectory(_Folder + "\\*.*");

	int32 Lines = 0;
	int32 Bytes = 0;
	for (int i = 0; i < Dir.GetFileCount(); i++)
	{
		CDir_FileRec* pRec = Dir.GetFileRec(i);
		if (pRec->IsDirectory())
		{
			if (pRec->m_Name == "." || pRec->m_Name == "..")
				continue;
			CountSourceLines_Level(_Folder + "\\" + pRec->m_Name, Lines, Bytes, _Depth + 1);
		}
		else if (IsSourceExtension(pRec->m_Name.GetFilenameExtension()))
		{
			CStr Path = _Folder + "\\" + pRec->m_Name;
			int FileLines = CountLines(Path);
			int32 FileBytes = SaturatingAdd(0, pRec->m_Size);
			LogToSystemLog(CStr("        %8d, %8d, ", FileLines, FileBytes) + Path);
			Lines = SaturatingAdd(Lines, FileLines);
			Bytes = SaturatingAdd(Bytes, FileBytes);
		}
	}

	if (Lines > 0)
		LogToSystemLog(CStr("Lines %8d, Size %8d, ", Lines, Bytes) + _Folder + "\\");
	_Lines = SaturatingAdd(_Lines, Lines);
	_Bytes = SaturatingAdd(_Bytes, Bytes);
}
} // namespace

void CountSourceLines_r(CStr _Folder, int32& _Lines, int32& _Bytes)
{
	CountSourceLines_Level(_Folder, _Lines, _Bytes, 0);
}

int CountLines(CStr _FileName)
{
	// Counting line breaks in the raw bytes gives the count a line-by-line read gives
	// (a last line without a break counts, nothing after the last break does), also
	// for lines longer than a line read takes in one piece.
	CCFile File;
	File.Open(_FileName, FILEMODE_READ | FILEMODE_BINARY);
	int32 Left = File.Length();
	int nLines = 0;
	uint8 Last = '\n';
	uint8 Buffer[65536];
	while (Left > 0)
	{
		int32 n = (Left < int32(sizeof(Buffer))) ? Left : int32(sizeof(Buffer));
		File.Read(Buffer, mint(n));
		nLines += int(std::count(Buffer, Buffer + n, uint8('\n')));
		Last = Buffer[n - 1];
		Left -= n;
	}
	File.Close();
	if (Last != '\n')
		nLines++;
	return nLines;
}

int CXLSEntry::Compare(const CXLSEntry& _Other) const
{
	if (m_Count > _Other.m_Count)
		return -1;
	if (m_Count < _Other.m_Count)
		return 1;
	return 0;
}

void PrintProfileXLS(CStr _FileName)
{
	CCFile File;
	File.Open(_FileName, FILEMODE_READ);

	TList_SortableVector<CXLSEntry> lEntries;
	lEntries.SetGrow(1024);

	// The first line holds the column headings.
	if (!File.EndOfFile())
		File.Readln();
	while (!File.EndOfFile())
	{
		CStr Line = File.Readln();
		Line.Trim();
		if (!Line.Len())
			continue;
		CStr Name = Line.GetStrSep("\t").RTrim();
		lEntries.Add(CXLSEntry(Name, Line.Val_int()));
	}
	File.Close();

	int64 Sum = 0;
	for (int i = 0; i < lEntries.Len(); i++)
		Sum += lEntries[i].m_Count;

	CXLSEntry* pEntries = lEntries.GetBasePtr();
	if (pEntries)
		std::sort(pEntries, pEntries + lEntries.Len(),
			[](const CXLSEntry& _a, const CXLSEntry& _b) { return _a.Compare(_b) < 0; });

	fp32 Running = 0.0f;
	for (int i = 0; i < lEntries.Len(); i++)
	{
		CXLSEntry& Entry = lEntries[i];
		// A sum of 0 gives no meaningful share; every entry then shows 0.
		Entry.m_Share = Sum ? fp32(fp64(Entry.m_Count) * 100.0 / fp64(Sum)) : 0.0f;
		Running += Entry.m_Share;
		LogToSystemLog(CStr("%5.2f%% (%5.2f%%), %4.d, %5.2fms (%5.2fms), ", fp64(Entry.m_Share), fp64(Running),
						   Entry.m_Count, fp64(Entry.m_Share) * 0.33, fp64(Running) * 0.33) +
			Entry.m_Name);
	}
}
