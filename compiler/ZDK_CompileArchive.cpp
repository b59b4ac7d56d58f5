// The archive and registry steps of compile scripts:
//   XDF  turns each read-order recording (".XDL") into its archive (".XDF") beside it;
//   XCR  merges every matched registry text into one tree, optionally evaluates its
//        templates, and writes the tree as one compiled registry named by "dest".
#include "ZDK_Compiler.h"

#include "MDA_MemoryManager.h"
#include "MFile_DiskUtil.h"
#include "MFile_XDF.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "Misc/MRegistry.h"
#include "Misc/MRegistry_Compiled.h"

// ---------------------------------------------------------------------------------
// CZdk_Compile_XDF
// ---------------------------------------------------------------------------------
// Per file: the recording's folder + its name without extension + ".XDF" receives the
// archive; "xdfbasepath" names the folder the recorded names are relative to. The
// mapped file is not used, so "dest" has no effect on where the archive goes.
class CZdk_Compile_XDF : public CZdk_Compile_FileBrowser
{
	MRTC_DECLARE;

public:
	void ProcessFile(CRegistry* _pNode, CStr _File, CStr) override
	{
		if (!CDiskUtil::FileExists(_File))
			return;
		CStr Archive = _File.GetPath() + _File.GetFilenameNoExt() + ".XDF";
		// A source pattern that also matches archives would hand this step a file whose
		// archive is the file itself: compiling it would overwrite its own input while
		// reading it. Refuse it (the file walk counts the error and goes on).
		if (Archive.CompareNoCase(_File) == 0)
			ThrowError("CZdk_Compile_XDF::ProcessFile",
				CStr("%s is already an archive (.XDF); the step compiles recordings (.XDL) only", _File.Str()).Str());
		CStr BasePath = m_pOwner->ResolveScriptPath(_pNode->GetValue("xdfbasepath"));
		CXDF::CompileFile(_File.Str(), Archive.Str(), BasePath.Str());
	}
};
MRTC_IMPLEMENT_DYNAMIC(CZdk_Compile_XDF, CZdk_Compile_FileBrowser);

// ---------------------------------------------------------------------------------
// CZdk_Compile_XCR
// ---------------------------------------------------------------------------------
// The whole list at once: the first file is the base tree; every later file may only
// add or replace top-level keys without children of their own (its keys with children
// are dropped before the merge). Read and write failures leave the step, and the
// driver counts them.
class CZdk_Compile_XCR : public CZdk_Compile_FileBrowser
{
	MRTC_DECLARE;

public:
	void ProcessFileList(CRegistry* _pNode, TList_Vector<CStr> _lFiles, CStr _Dest) override
	{
		int UsedAtStart = MRTC_GetUsedMem();
		spCRegistry spMerged = NewTree();
		for (int i = 0; i < _lFiles.Len(); i++)
		{
			if (i == 0)
			{
				LogToSystemLog(CStr("Reading ") + _lFiles[i]);
				spMerged->XRG_Read(_lFiles[i]);
			}
			else
				Overload(spMerged, _lFiles[i]);
		}
		LogToSystemLog(CStr("Memory used: %d", MRTC_GetUsedMem() - UsedAtStart));

		if (_pNode->GetValuei("evaltemplates", 0))
			spMerged = EvaluateTemplates(spMerged);

		TPtr<CRegistryCompiled> spCompiled = new CRegistryCompiled;
		if (!spCompiled)
			ThrowMemError("CZdk_Compile_XCR::ProcessFileList");
		spCompiled->Compile(spMerged);
		LogToSystemLog(CStr("Writing ") + _Dest);
		spCompiled->Write_XCR(_Dest.Str());
	}

private:
	spCRegistry NewTree()
	{
		spCRegistry spReg((CRegistry*)new CRegistry_Dynamic);
		if (!spReg)
			ThrowMemError("CZdk_Compile_XCR::ProcessFileList");
		return spReg;
	}

	// Reads _File into a tree of the merged tree's name and value, keeps only its
	// top-level keys without children, and merges those into _spMerged.
	void Overload(const spCRegistry& _spMerged, const CStr& _File)
	{
		LogToSystemLog(CStr("Overloading with ") + _File);
		spCRegistry spLater = NewTree();
		spLater->SetThisKey(_spMerged->GetThisName().Str(), _spMerged->GetThisValue());
		spLater->XRG_Read(_File);
		for (int i = spLater->GetNumChildren() - 1; i >= 0; i--)
			if (spLater->GetChild(i)->GetNumChildren() > 0)
				spLater->DeleteKey(i);
		_spMerged->CopyDir(spLater, true);
	}

	// The tree with its "TEMPLATES" evaluated over it, or the tree itself (with the
	// error line, but no error counted) when it has none.
	spCRegistry EvaluateTemplates(const spCRegistry& _spMerged)
	{
		const CRegistry* pTemplates = _spMerged->FindChild("TEMPLATES");
		if (!pTemplates)
		{
			LogToSystemLog("ERROR: templates not found!");
			return _spMerged;
		}
		LogToSystemLog("Evaluating all templates...");
		int UsedBefore = MRTC_GetUsedMem();
		spCRegistry spEvaluated = pTemplates->EvalTemplate_r(_spMerged);
		LogToSystemLog(CStr("Memory used: %d", MRTC_GetUsedMem() - UsedBefore));
		return spEvaluated;
	}
};
MRTC_IMPLEMENT_DYNAMIC(CZdk_Compile_XCR, CZdk_Compile_FileBrowser);
