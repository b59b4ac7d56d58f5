// The file steps of compile scripts: the two path steps, delete, delete-removed,
// rename, the two copy steps and the PlayStation 2 folder listings ("dirtree.ps2").
#include "ZDK_Compiler.h"

#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "MFile_Misc.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_System.h"
#include "Misc/MRegistry.h"

#include <sys/stat.h>

namespace
{
const int c_CopyChunkSize = 0x20000;

// Creates the folders of a path's folder part (nothing for a bare name).
void CreateFoldersOf(const CStr& _Path)
{
	CStr Folder = _Path.GetPath();
	if (Folder.Len())
		CDiskUtil::CreatePath(Folder);
}

// Win32 FILE_ATTRIBUTE_NORMAL on an existing file: clears the read-only state, which
// here means giving the owner write permission back.
void SetAttributesNormal(const CStr& _Path)
{
	CStr Resolved;
	if (!MRTC_SystemInfo::OS_ResolvePath(_Path.Str(), Resolved))
		return;
	struct stat St;
	if (stat(Resolved.Str(), &St) == 0 && !(St.st_mode & S_IWUSR))
		chmod(Resolved.Str(), (St.st_mode & 07777) | S_IWUSR);
}

// Copies _File over _Mapped, giving the copy the source's times; false on failure.
bool CopyWithTimes(const CStr& _File, const CStr& _Mapped, const CFileInfo& _Info)
{
	if (!CDiskUtil::CpyFile(_File, _Mapped, c_CopyChunkSize))
		return false;
	CDiskUtil::FileTimeSet(_Mapped, _Info);
	return true;
}
} // namespace

// ---------------------------------------------------------------------------------
// The path steps
// ---------------------------------------------------------------------------------
class CZdk_Compile_SetDestPath : public CZdk_Compile
{
	MRTC_DECLARE;

public:
	void Execute(CRegistry* _pNode) override { m_pOwner->m_DestPath = m_pOwner->ResolveScriptPath(_pNode->GetValue("Path")); }
};
MRTC_IMPLEMENT_DYNAMIC(CZdk_Compile_SetDestPath, CZdk_Compile);

class CZdk_Compile_ChangeWorkingFolder : public CZdk_Compile
{
	MRTC_DECLARE;

public:
	void Execute(CRegistry* _pNode) override { m_pOwner->m_BasePath = m_pOwner->ResolveScriptPath(_pNode->GetValue("path")); }
};
MRTC_IMPLEMENT_DYNAMIC(CZdk_Compile_ChangeWorkingFolder, CZdk_Compile);

// ---------------------------------------------------------------------------------
// Delete, DeleteRemoved, Rename
// ---------------------------------------------------------------------------------
class CZdk_Compile_Delete : public CZdk_Compile_FileBrowser
{
	MRTC_DECLARE;

public:
	void ProcessFile(CRegistry*, CStr _File, CStr) override
	{
		if (!CDiskUtil::FileExists(_File))
			return;
		LogToSystemLog(CStr("    Deleting ") + _File);
		if (!CDiskUtil::DelFile(_File))
		{
			LogToSystemLog(CStr("    Unable to delete ") + _File);
			m_nErrors++;
		}
	}
};
MRTC_IMPLEMENT_DYNAMIC(CZdk_Compile_Delete, CZdk_Compile_FileBrowser);

class CZdk_Compile_DeleteRemoved : public CZdk_Compile_FileBrowser
{
	MRTC_DECLARE;

public:
	void ProcessFile(CRegistry*, CStr _File, CStr _Mapped) override
	{
		if (!CDiskUtil::FileExists(_File) || CDiskUtil::FileExists(_Mapped))
			return;
		LogToSystemLog(CStr("    Deleting %s", _File.Str()));
		if (!CDiskUtil::DelFile(_File))
		{
			LogToSystemLog(CStr("    Failed to Deleting ") + _File);
			m_nErrors++;
		}
	}
};
MRTC_IMPLEMENT_DYNAMIC(CZdk_Compile_DeleteRemoved, CZdk_Compile_FileBrowser);

class CZdk_Compile_Rename : public CZdk_Compile_FileBrowser
{
	MRTC_DECLARE;

public:
	void ProcessFile(CRegistry* _pNode, CStr _File, CStr _Mapped) override
	{
		if (!CDiskUtil::FileExists(_File))
			return;
		// The extension after the last "." of the name is replaced; a name without one
		// gets the extension appended.
		int iDot = _File.FindReverse(".");
		int iSep = _File.GetPath().Len();
		CStr Stem = (iDot >= iSep) ? _File.Left(iDot) : _File;
		CStr NewName = Stem + "." + _pNode->GetValue("dest");
		LogToSystemLog(CStr("    Renaming %s to %s", _File.Str(), NewName.Str()));
		CreateFoldersOf(_Mapped);
		if (!CDiskUtil::RenameFile(_File, NewName))
		{
			LogToSystemLog(CStr("    Failed to rename ") + _File);
			m_nErrors++;
		}
	}
};
MRTC_IMPLEMENT_DYNAMIC(CZdk_Compile_Rename, CZdk_Compile_FileBrowser);

// ---------------------------------------------------------------------------------
// Copy steps
// ---------------------------------------------------------------------------------
class CZdk_Compile_Copy : public CZdk_Compile_FileBrowser
{
	MRTC_DECLARE;

public:
	bool m_bIgnoreOlder = false;
	bool m_bLogSkip = true;

	void Execute(CRegistry* _pNode) override
	{
		m_bIgnoreOlder = _pNode->GetValuei("IgnoreOlder", 0) != 0;
		m_bLogSkip = _pNode->GetValuei("LogSkip", 1) != 0;
		CZdk_Compile_FileBrowser::Execute(_pNode);
	}

	void ProcessFile(CRegistry*, CStr _File, CStr _Mapped) override
	{
		if (!CDiskUtil::FileExists(_File))
			return;
		CFileInfo Info = CDiskUtil::FileTimeGet(_File);
		bool bCopy = true;
		if (CDiskUtil::FileExists(_Mapped))
		{
			CFileInfo MappedInfo = CDiskUtil::FileTimeGet(_Mapped);
			if (m_bIgnoreOlder)
				bCopy = Info.m_TimeLastWrite > MappedInfo.m_TimeLastWrite;
			else
				bCopy = !(Info == MappedInfo);
		}
		if (!bCopy)
		{
			if (m_bLogSkip)
				LogToSystemLog(CStr("    Skipping %s to %s", _File.Str(), _Mapped.Str()));
			return;
		}
		LogToSystemLog(CStr("    Copying %s to %s", _File.Str(), _Mapped.Str()));
		CreateFoldersOf(_Mapped);
		if (!CopyWithTimes(_File, _Mapped, Info))
		{
			LogToSystemLog(CStr("    Failed to copy ") + _File);
			m_nErrors++;
		}
	}
};
MRTC_IMPLEMENT_DYNAMIC(CZdk_Compile_Copy, CZdk_Compile_FileBrowser);

class CZdk_Compile_Copy_IgnoreAttrib : public CZdk_Compile_FileBrowser
{
	MRTC_DECLARE;

public:
	void ProcessFile(CRegistry*, CStr _File, CStr _Mapped) override
	{
		if (!CDiskUtil::FileExists(_File))
			return;
		CFileInfo Info = CDiskUtil::FileTimeGet(_File);
		bool bMappedExists = CDiskUtil::FileExists(_Mapped);
		if (bMappedExists && CDiskUtil::FileTimeGet(_Mapped) == Info)
		{
			LogToSystemLog(CStr("    Skipping %s to %s", _File.Str(), _Mapped.Str()));
			return;
		}
		LogToSystemLog(CStr("    Copying %s to %s", _File.Str(), _Mapped.Str()));
		CreateFoldersOf(_Mapped);
		if (bMappedExists)
			SetAttributesNormal(_Mapped);
		if (!CopyWithTimes(_File, _Mapped, Info))
		{
			LogToSystemLog(CStr("    Failed to copy ") + _File);
			m_nErrors++;
			return;
		}
		SetAttributesNormal(_Mapped);
	}
};
MRTC_IMPLEMENT_DYNAMIC(CZdk_Compile_Copy_IgnoreAttrib, CZdk_Compile_FileBrowser);

// ---------------------------------------------------------------------------------
// PS2DirTree: "dirtree.ps2" in every folder, one line per entry ("D 0 name" for a
// folder, "F size name" for a file), LF-ended, in listing order.
// ---------------------------------------------------------------------------------
class CZdk_Compile_PS2DirTree : public CZdk_Compile
{
	MRTC_DECLARE;

public:
	void Execute(CRegistry* _pNode) override
	{
		CStr Dest = _pNode->GetValue("dest");
		while (Dest.Len())
		{
			CStr Folder = m_pOwner->m_DestPath + ZdkCompile_GetListPiece(Dest);
			LogToSystemLog(CStr("Creating 'dirtree.ps2'-files in directory '%s'", Folder.Str()));
			WriteDirTree(Folder);
		}
	}

	// Writes the listing of _Path's folder part and, first, of each subfolder's.
	void WriteDirTree(CStr _Path)
	{
		_Path.Trim();
		if (!_Path.Len())
			return;
		CStr Folder = _Path.GetPath();
		CStr NamePart = _Path.GetFilename();
		CStr ListingFile = Folder + "dirtree.ps2";

		CDirectoryNode Dir;
		Dir.ReadDirectory(Folder + "*.*");
		TList_Vector<int> liEntries;
		for (int i = 0; i < Dir.GetFileCount(); i++)
		{
			CStr Name = Dir.GetFileName(i);
			if (Name == "." || Name == ".." || Name.CompareNoCase("dirtree.ps2") == 0)
				continue;
			liEntries.Add(i);
		}
		if (!liEntries.Len())
		{
			if (CDiskUtil::FileExists(ListingFile))
				CDiskUtil::DelFile(ListingFile);
			return;
		}

		CCFile File;
		try
		{
			File.Open(ListingFile, FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
			for (int j = 0; j < liEntries.Len(); j++)
			{
				int i = liEntries[j];
				CStr Name = Dir.GetFileName(i);
				CStr Line;
				if (Dir.IsDirectory(i))
				{
					WriteDirTree(Folder + Name + "\\" + NamePart);
					Line = CStr("D 0 %s\n", Name.Str());
				}
				else
					Line = CStr("F %d %s\n", int32(Dir.GetFileRec(i)->m_Size), Name.Str());
				File.Write(Line.Str(), mint(Line.Len()));
			}
			File.Close();
		}
		catch (CCException&)
		{
			LogToSystemLog(CStr("Error processing dir '%s'", Folder.Str()));
			try
			{
				File.Close();
			}
			catch (CCException&)
			{
			}
		}
	}
};
MRTC_IMPLEMENT_DYNAMIC(CZdk_Compile_PS2DirTree, CZdk_Compile);
