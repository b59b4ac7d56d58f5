// Data files of the resource manager: the search across the world paths (later paths
// win, the cache folder wins over all), the synchronous cache copy, folder listings
// and the background copy of whole file categories into a local folder.
#include "WDataCore.h"

#include "MFile_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_Misc.h"
#include "MSystem.h"

#include <string>
#include <unordered_set>

namespace
{
bool IsSeparator(char _c) { return _c == '\\' || _c == '/'; }

// The text up to and including the last separator (empty when there is none).
CStr FolderPart(const CStr& _Path)
{
	const char* p = _Path.Str();
	int iLast = -1;
	for (int i = 0; p && p[i]; i++)
		if (IsSeparator(p[i]))
			iLast = i;
	return (iLast >= 0) ? _Path.Left(iLast + 1) : CStr();
}

std::string UpperKey(const CStr& _Name)
{
	std::string Key = _Name.Str() ? _Name.Str() : "";
	for (char& c : Key)
		if (c >= 'a' && c <= 'z')
			c = char(c - 'a' + 'A');
	return Key;
}

const char* CStrOrEmpty(const CStr& _s) { return _s.Str() ? _s.Str() : ""; }
} // namespace

bool CWorldDataCore::IsSafeRelativeName(const CStr& _Name, const char* _pFunction)
{
	// Names come from map keys, servers and demos: one that leaves the data folders
	// (a drive, a network share, a leading separator, a ".." part) is never joined
	// to a folder.
	bool bSafe = !CDiskUtil::IsAbsolutePath(_Name);
	const char* p = CStrOrEmpty(_Name);
	for (int i = 0; bSafe && p[i]; i++)
	{
		const bool bStart = (i == 0) || IsSeparator(p[i - 1]);
		if (bStart && p[i] == '.' && p[i + 1] == '.' && (p[i + 2] == 0 || IsSeparator(p[i + 2])))
			bSafe = false;
	}
	if (!bSafe)
		ConsoleWriteL(CStr("\xA7" "cf80WARNING: (CWorldDataCore::%s) Refused a data-file name outside the data folders: %s",
			_pFunction, p));
	return bSafe;
}

CStr CWorldDataCore::ResolvePath(CStr _FileName, bool _bUseCache)
{
	if (!IsSafeRelativeName(_FileName, "ResolvePath"))
		return CStr();

	int n = m_lWorldPaths.Len();
	if (m_CachePath.Len() > 0 && !_bUseCache)
		n--;
	for (int i = n - 1; i >= 0; i--)
	{
		const CStr Path = m_lWorldPaths[i] + _FileName;
		if (!CDiskUtil::FileExists(Path))
			continue;
		if (m_CachePath.Len() == 0 || !_bUseCache)
			return Path;

		if (i < n - 1)
		{
			// Found outside the cache folder: copy it there under a temporary name and
			// give it its final name only when complete, so a failed copy never
			// leaves a truncated file that later runs would take for the cache copy.
			const CStr Target = m_CachePath + _FileName;
			const CStr Temp = Target + ".tmp";
			LogToSystemLog(CStr("(CWorldDataCore) Caching file %s at %s", Path.Str(), Target.Str()));
			const CStr Folder = FolderPart(Target);
			if (Folder.Len() > 0)
				CDiskUtil::CreatePath(Folder);
			if (CDiskUtil::CpyFile(Path, Temp, 0x80000) && CDiskUtil::RenameFile(Temp, Target))
				return Target;
			CDiskUtil::DelFile(Temp);
			LogToSystemLog(CStr("(CWorldDataCore) Failed to cache file %s", Path.Str()));
			return Path;
		}

		// Found in the cache folder: an empty copy is a failed one from an earlier
		// run, removed so the file is found and copied again.
		try
		{
			CCFile File;
			File.Open(Path, FILEMODE_READ | FILEMODE_BINARY);
			const int64 Len = File.Length();
			File.Close();
			if (Len != 0)
				return Path;
			LogToSystemLog(CStr("Invalid cache copy ") + Path);
			CDiskUtil::DelFile(Path);
		}
		catch (CCException&)
		{
			LogToSystemLog(CStr("Failed to validate cache copy ") + Path);
		}
	}
	return (m_lWorldPaths.Len() ? m_lWorldPaths[0] : CStr()) + _FileName;
}

CStr CWorldDataCore::ResolveFolder(CStr _FileName)
{
	if (!IsSafeRelativeName(_FileName, "ResolveFolder"))
		return CStr();
	return FolderPart(ResolvePath(_FileName, true));
}

TList_SortableVector<CStr> CWorldDataCore::ListFiles(CStr _SubFolder, bool _bFolders)
{
	TList_SortableVector<CStr> lNames;
	lNames.SetGrow(256);
	if (!IsSafeRelativeName(_SubFolder, "ListFiles"))
		return lNames;
	std::unordered_set<std::string> Seen;
	for (int i = m_lWorldPaths.Len() - 1; i >= 0; i--)
	{
		CDirectoryNode Dir;
		Dir.ReadDirectory(m_lWorldPaths[i] + _SubFolder);
		for (int f = 0; f < Dir.GetFileCount(); f++)
		{
			if (Dir.IsDirectory(f) != _bFolders)
				continue;
			const CStr Name = Dir.GetFileName(f);
			if (Seen.insert(UpperKey(Name)).second)
				lNames.Add(Name);
		}
	}
	return lNames;
}

// ---------------------------------------------------------------------------------
// Background copy
// ---------------------------------------------------------------------------------
void CWorldDataCore::AsyncCache_Pause(int _Bits)
{
	m_AsyncCachePause |= uint32(_Bits);
	if (m_spAsyncCopy)
		m_spAsyncCopy->m_Copier.Pause();
}

void CWorldDataCore::AsyncCache_Resume(int _Bits)
{
	m_AsyncCachePause &= ~uint32(_Bits);
	if (m_spAsyncCopy)
		m_spAsyncCopy->m_Copier.Resume();
}

int CWorldDataCore::AsyncCache_GetPauseFlags() { return int(m_AsyncCachePause); }

void CWorldDataCore::ClearPriorityRequest()
{
	m_Priority.m_Name = CStr();
	m_Priority.m_Source = CStr();
	m_Priority.m_Target = CStr();
	m_Priority.m_iFile = -1;
	m_Priority.m_bRunning = false;
	m_Priority.m_bPending = false;
}

void CWorldDataCore::AsyncCache_Setup(const CStr& _ExePath)
{
	m_spAsyncCopy = new CAsyncCopy;
	if (!m_spAsyncCopy)
		ThrowMemError("AsyncCache_Update");
	CRegistry* pAC = m_spGameReg ? m_spGameReg->FindChild("AsyncCache") : nullptr;
	if (!pAC)
	{
		m_spAsyncCopy = nullptr;
		m_AsyncCachePause |= ASYNCCACHE_PAUSE_DONE;
		return;
	}
	CAsyncCopy& AC = *m_spAsyncCopy;
	int nCategories = pAC->GetValuei("NumCategories", 0);
	if (nCategories < 0)
		nCategories = 0;
	AC.m_lCategories.SetLen(nCategories);
	AC.m_Destination = pAC->GetValue("Destination", CStr());
	for (int k = 0; k < nCategories; k++)
	{
		CAsyncCopy::CCategory& Cat = AC.m_lCategories[k];
		if (CRegistry* pFiles = pAC->FindChild(CStr("Files_%d", k).Str()))
		{
			for (int c = 0; c < pFiles->GetNumChildren(); c++)
			{
				const CStr Pattern = pFiles->GetChild(c)->GetThisValue();
				if (!IsSafeRelativeName(Pattern, "AsyncCache_Update"))
					continue;
				const CStr Full = _ExePath + Pattern;
				CDirectoryNode Dir;
				Dir.ReadDirectory(Full);
				for (int f = 0; f < Dir.GetFileCount(); f++)
				{
					if (Dir.IsDirectory(f))
						continue;
					const CStr Path = FolderPart(Full) + Dir.GetFileName(f);
					Cat.m_lFiles.Add(Path.DelLeft(_ExePath.Len()));
				}
			}
		}
		const int nFiles = Cat.m_lFiles.Len();
		// The hash keeps pointers to the names, which stay in the list as it is.
		Cat.m_spHash = new CStringHashConst;
		if (!Cat.m_spHash)
			ThrowMemError("AsyncCache_Update");
		Cat.m_spHash->Create(nFiles > 0 ? nFiles : 1, false, 8);
		for (int f = 0; f < nFiles; f++)
			Cat.m_spHash->Insert(f, Cat.m_lFiles[f].Str());
	}
	CDiskUtil::SearchPath_SetBase(_ExePath);
}

bool CWorldDataCore::AsyncCache_Update(CStr _FileName)
{
	if (m_AsyncCachePause & ASYNCCACHE_PAUSE_DONE)
		return true;
	try
	{
		CSystem* pSys = MSystem_GetSystem();
		if (!pSys)
			ThrowError("AsyncCache_Update", "No system.");
		const CStr X = pSys->GetExePath();
		if (!m_spAsyncCopy)
		{
			AsyncCache_Setup(X);
			if (!m_spAsyncCopy)
				return true;
		}
		CAsyncCopy& AC = *m_spAsyncCopy;

		for (int nSteps = 0; nSteps < 2;)
		{
			// All categories visited: pass 0 (stale copies removed) turns into pass 1
			// (copies made); after pass 1 the copier is done for good.
			if (AC.m_iCategory >= AC.m_lCategories.Len())
			{
				if (AC.m_Pass == 0)
				{
					AC.m_Pass = 1;
					AC.m_iCategory = 0;
					AC.m_iFile = 0;
					CDiskUtil::SearchPath_Add(AC.m_Destination);
				}
				else if (!AC.m_bCopyPending)
				{
					m_spAsyncCopy = nullptr;
					m_AsyncCachePause |= ASYNCCACHE_PAUSE_DONE;
					return true;
				}
			}
			const bool bInCategory = AC.m_iCategory < AC.m_lCategories.Len();

			// A file asked for by name is copied ahead of the main copy.
			if (m_Priority.m_bPending || (_FileName.Len() > 0 && AC.m_Pass == 1))
			{
				if (!m_Priority.m_bPending)
				{
					if (!IsSafeRelativeName(_FileName, "AsyncCache_Update"))
						return true;
					m_Priority.m_bPending = true;
					m_Priority.m_Name = _FileName;
					m_Priority.m_Source = X + _FileName;
					m_Priority.m_Target = AC.m_Destination + _FileName;
					m_Priority.m_iFile = bInCategory ? AC.m_lCategories[AC.m_iCategory].m_spHash->GetIndex(_FileName.Str()) : -1;
					m_Priority.m_bRunning = false;
				}
				if (m_Priority.m_bRunning)
				{
					if (!m_Priority.m_spCopier->Done())
						return false;
					const bool bFailed = m_Priority.m_spCopier->Failed();
					if (!bFailed && CDiskUtil::RenameFile(m_Priority.m_Target + ".tmp", m_Priority.m_Target))
					{
						try
						{
							CDiskUtil::FileTimeSet(m_Priority.m_Target, m_Priority.m_SourceInfo);
						}
						catch (CCException&)
						{
						}
					}
					ClearPriorityRequest();
					AC.m_Copier.Resume();
					m_Priority.m_spCopier.reset();
					return true;
				}
				if (m_Priority.m_iFile < 0 || m_Priority.m_iFile < AC.m_iFile)
				{
					ClearPriorityRequest();
					return true;
				}
				if (m_Priority.m_iFile > AC.m_iFile)
				{
					if (!CDiskUtil::FileExists(m_Priority.m_Source))
					{
						CDiskUtil::DelFile(m_Priority.m_Target);
						ClearPriorityRequest();
						return true;
					}
					m_Priority.m_SourceInfo = CDiskUtil::FileTimeGet(m_Priority.m_Source);
					if (CDiskUtil::FileExists(m_Priority.m_Target))
					{
						if (CDiskUtil::FileTimeGet(m_Priority.m_Target).AlmostEqual(m_Priority.m_SourceInfo))
						{
							ClearPriorityRequest();
							return true;
						}
						CDiskUtil::DelFile(m_Priority.m_Target);
					}
					AC.m_Copier.Pause();
					m_Priority.m_bRunning = true;
					const CStr Folder = FolderPart(m_Priority.m_Target);
					if (Folder.Len() > 0)
						CDiskUtil::CreatePath(Folder);
					m_Priority.m_spCopier = std::make_unique<CFileAsyncCopy>();
					m_Priority.m_spCopier->CpyFile(m_Priority.m_Source.Str(), (m_Priority.m_Target + ".tmp").Str(), 0x20000);
				}
			}

			if (AC.m_bCopyPending)
			{
				if (!AC.m_Copier.Done())
					return false;
				// A failed copy has removed its temporary file; the file is tried again
				// by the next run.
				if (!AC.m_Copier.Failed() && CDiskUtil::RenameFile(AC.m_Target + ".tmp", AC.m_Target))
				{
					try
					{
						CDiskUtil::FileTimeSet(AC.m_Target, AC.m_SourceInfo);
					}
					catch (CCException&)
					{
					}
				}
				AC.m_bCopyPending = false;
				nSteps++;
				continue;
			}

			if (!bInCategory || AC.m_lCategories[AC.m_iCategory].m_lFiles.Len() == 0)
			{
				AC.m_iCategory++;
				AC.m_iFile = 0;
				nSteps++;
				continue;
			}

			const CAsyncCopy::CCategory& Cat = AC.m_lCategories[AC.m_iCategory];
			const CStr Q = Cat.m_lFiles[AC.m_iFile];
			const CStr Target = AC.m_Destination + Q;
			const CStr Source = X + Q;
			if (AC.m_Pass == 1)
			{
				if (!CDiskUtil::FileExists(Target) && CDiskUtil::FileExists(Source))
				{
					AC.m_bCopyPending = true;
					AC.m_Target = Target;
					AC.m_SourceInfo = CDiskUtil::FileTimeGet(Source);
					const CStr Folder = FolderPart(Target);
					if (Folder.Len() > 0)
						CDiskUtil::CreatePath(Folder);
					AC.m_Copier.CpyFile(Source.Str(), (Target + ".tmp").Str(), 0x20000);
				}
			}
			else if (CDiskUtil::FileExists(Target))
			{
				if (CDiskUtil::FileExists(Source))
				{
					if (!CDiskUtil::FileTimeGet(Source).AlmostEqual(CDiskUtil::FileTimeGet(Target)))
					{
						CDiskUtil::DelFile(Target);
						MRTC_Trace("Deleted file that does not have same date %s\n", Target.Str());
					}
				}
				else
				{
					CDiskUtil::DelFile(Target);
					MRTC_Trace("Deleted file that does does not exist in source %s\n", Target.Str());
				}
			}
			AC.m_iFile++;
			if (AC.m_iFile >= Cat.m_lFiles.Len())
			{
				AC.m_iCategory++;
				AC.m_iFile = 0;
			}
			nSteps++;
		}
		// A request the main copy takes over is done with.
		if (m_Priority.m_bPending && !m_Priority.m_bRunning)
			ClearPriorityRequest();
		return true;
	}
	catch (CCExceptionFile&)
	{
		CDiskUtil::AddCorrupt(2);
		return true;
	}
	catch (CCException&)
	{
		CDiskUtil::AddCorrupt(1);
		return true;
	}
}
