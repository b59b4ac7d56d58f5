// The model and animation jobs: a dropped ".XSA" is replaced by its compressed form;
// a dropped folder of models has every animation set and model below it read and
// written back in the current formats.
#include "ZDK_Win32.h"

#include "MDA_MemoryManager.h"
#include "MDataFile.h"
#include "MFile_Misc.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_System.h"
#include "WTriMesh.h"
#include "XRAnimCompressed.h"
#include "XRAnimGraphCompiler.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

void CZdkDlg::Convert_AnimationSet(const CStr& _Path)
{
	// A compressed set holds no plain set entry: the read fails ("Invalid animation
	// file") and the file stays as it is.
	CDA_MemoryManager* pMemMgr = MRTC_GetMemoryManager();
	const int Mem0 = pMemMgr->GetUsedMem();
	TPtr<CXR_Anim_Base> spPlain = new CXR_Anim_Base;
	if (!spPlain)
		ThrowMemError("Convert");
	spPlain->Read(_Path.Str(), 0);
	const int Mem1 = pMemMgr->GetUsedMem();

	TPtr<CXR_Anim_Compressed> spCompressed = new CXR_Anim_Compressed;
	if (!spCompressed)
		ThrowMemError("Convert");
	spCompressed->Compress(*spPlain);
	const int Mem2 = pMemMgr->GetUsedMem();
	// The memory a set read at run time takes: a copy of the compressed set.
	TPtr<CXR_Anim_Base> spCopy = spCompressed->Duplicate();
	const int Mem3 = pMemMgr->GetUsedMem();
	LogToSystemLog(CStr("Original memory %d, Remaining memory %d", Mem1 - Mem0, Mem3 - Mem2));

	// Written beside the file and renamed over it: a failed write keeps the plain set.
	spCompressed->WriteFile(_Path.Str(), 3);
}

void CZdkDlg::Convert_AnimGraph(const CStr& _Path, const CRegistry* _pKey)
{
	// The compiler logs its own errors and ends with "Failed to convert '...'.": the job
	// then fails without writing anything.
	CXRAG_Compiler Compiler;
	spCXRAG spGraph = new CXRAG;
	CStr OutputName;
	if (!Compiler.Compile(_pKey, spGraph, _Path, OutputName))
		ThrowError("Convert_AnimGraph", CStr("The animation graph '%s' did not compile.", _Path.Str()).Str());
	LogToSystemLog("Writing '" + OutputName + "'.");
	if (!spGraph->WriteFile(OutputName))
		ThrowError("Convert_AnimGraph", CStr("Could not write '%s'.", OutputName.Str()).Str());
}

// ---------------------------------------------------------------------------------
// Rewriting a folder of models
// ---------------------------------------------------------------------------------
namespace
{
// A file without any write permission is read-only: it is not replaced (the file
// layer would otherwise clear the permission and write it).
void CheckWritable(const CStr& _Path)
{
	CStr Resolved;
	if (!MRTC_SystemInfo::OS_ResolvePath(_Path.Str(), Resolved))
		return;
	std::error_code Error;
	const std::filesystem::perms Perms = std::filesystem::status(Resolved.Str(), Error).permissions();
	if (Error)
		return;
	using std::filesystem::perms;
	if ((Perms & (perms::owner_write | perms::group_write | perms::others_write)) == perms::none)
		ThrowFileError_static("RewriteXMD_r", (CStr("File is read-only: ") + _Path).Str(), EACCES);
}

void RewriteAnimationSet(const CStr& _Path)
{
	TPtr<CDataFile> spDFile = new CDataFile;
	if (!spDFile)
		ThrowError_static("RewriteXMD_r", "Out of memory.");
	spDFile->Open(_Path.Str());
	spDFile->PushPosition();
	const bool bSet = spDFile->GetNext("ANIMATIONSET");
	spDFile->PopPosition();
	if (!bSet)
	{
		spDFile->Close();
		return;
	}
	TPtr<CXR_Anim_Base> spSet = new CXR_Anim_Base;
	if (!spSet)
		ThrowError_static("RewriteXMD_r", "Out of memory.");
	spSet->ReadMultiFormat(spDFile, 0);
	spDFile->Close();
	LogToSystemLog(CStr("        ") + _Path);
	try
	{
		CheckWritable(_Path);
		// Written beside the file and renamed over it.
		spSet->WriteFile(_Path.Str(), 3);
	}
	catch (CCExceptionFile&)
	{
		LogToSystemLog("        Unable to write file.");
	}
}

void RewriteModel(const CStr& _Path)
{
	TPtr<CXR_Model_TriangleMesh> spModel = new CXR_Model_TriangleMesh;
	if (!spModel)
		ThrowError_static("::RewriteXMD_r", "Out of memory.");
	spModel->Create(nullptr);
	LogToSystemLog(CStr("        ") + _Path);
	try
	{
		spModel->Read(_Path);
		CheckWritable(_Path);
		// Written beside the file and renamed over it.
		spModel->Write(_Path);
	}
	catch (CCException&)
	{
		LogToSystemLog("FNISS!");
	}
}
} // namespace

void RewriteXMD_r(const CStr& _Folder, int _Depth)
{
	// A link back to a parent folder would otherwise recurse without end.
	if (_Depth > ZDK_REWRITE_MAXDEPTH)
		ThrowError_static("RewriteXMD_r", CStr("Folders nested deeper than %d levels: %s", int(ZDK_REWRITE_MAXDEPTH), _Folder.Str()).Str());
	TPtr<CDirectoryNode> spDir = new CDirectoryNode;
	if (!spDir)
		ThrowError_static("RewriteXMD_r", "Out of memory.");
	spDir->ReadDirectory(_Folder + "\\*.*");
	for (int i = 0; i < spDir->GetFileCount(); i++)
	{
		const CStr Name = spDir->GetFileName(i);
		const CStr Path = _Folder + "\\" + Name;
		if (spDir->IsDirectory(i))
		{
			if (Name != "." && Name != "..")
				RewriteXMD_r(Path, _Depth + 1);
			continue;
		}
		const CStr Ext = Name.GetFilenameExtension();
		if (Ext.CompareNoCase("XSA") == 0)
			RewriteAnimationSet(Path);
		else if (Ext.CompareNoCase("XMD") == 0)
			RewriteModel(Path);
	}
}
