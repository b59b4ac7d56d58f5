// The scans of the resource manager's Create: every texture container of the first
// world folder, every wave container below the wave folder, the videos below
// "Videos\", and the wave-usage log of the last run. Opening a container registers its
// textures or waves with the global contexts, so each has an ID by name from then on.
// A container that fails to read is skipped with a warning and marks the process's
// corrupt state; the scan goes on.
#include "WDataCore.h"

#include "MDataFile.h"
#include "MRTC_ByteOrder.h"
#include "MFile_Misc.h"
#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_Misc.h"
#include "MSystem.h"
#include "Raster/MTextureContainer_Video.h"
#include "Raster/MTextureContainer_VirtualXTC.h"
#include "Raster/MTextureContainer_VirtualXTC2.h"
#include "Sound/MWaveContainer.h"
#include "Sound/MWaveContext.h"

namespace
{
bool HasExtension(const CStr& _Name, const char* _pExt)
{
	return _Name.GetFilenameExtension().CompareNoCase(_pExt) == 0;
}

bool BeginsWithNoCase(const CStr& _Name, const char* _pPrefix)
{
	const int n = int(strlen(_pPrefix));
	return _Name.Len() >= n && _Name.Left(n).CompareNoCase(_pPrefix) == 0;
}

const char* Text(const CStr& _s) { return _s.Str() ? _s.Str() : ""; }

// Runs one file's step of a scan. A file exception marks the file corrupt state, any
// other engine exception the application one (naming _pWhere); both write the warning
// followed by the item (read when the warning is written, so a step may set it), and
// the scan goes on with the next file.
template <class F>
void ScanStep(F _Step, const char* _pWhere, const char* _pWarning, const CStr& _Item)
{
	try
	{
		_Step();
	}
	catch (CCExceptionFile&)
	{
		CDiskUtil::AddCorrupt(2);
		ConsoleWriteL(CStr(_pWarning) + _Item);
	}
	catch (CCException&)
	{
		ConsoleWriteL(CStr("Corrupted app in CWorldDataCore::") + _pWhere);
		CDiskUtil::AddCorrupt(1);
		ConsoleWriteL(CStr(_pWarning) + _Item);
	}
}

// Calls _OnFile with the relative path of every file of extension _pExt below _Root +
// _Rel, in listing order, entering each sub-folder depth-first where it is listed;
// folders whose name begins with "." (".svn" and the like) are not entered.
template <class F>
void WalkFiles(const CStr& _Root, const CStr& _Rel, const char* _pExt, F& _OnFile)
{
	CDirectoryNode Dir;
	Dir.ReadDirectory(_Root + _Rel + "*.*");
	for (int i = 0; i < Dir.GetFileCount(); i++)
	{
		const CDir_FileRec Rec = *Dir.GetFileRec(i);
		if (Rec.IsDirectory())
		{
			if (Rec.m_Name.Len() > 0 && Rec.m_Name.Str()[0] != '.')
				WalkFiles(_Root, _Rel + Rec.m_Name + "\\", _pExt, _OnFile);
		}
		else if (HasExtension(Rec.m_Name, _pExt))
			_OnFile(_Rel + Rec.m_Name);
	}
}
} // namespace

void CWorldDataCore::ScanTextureContainers(CStr _RelFolder)
{
	MSCOPE(CWorldDataCore::ScanTextureContainers, WORLDDATA_TEXTURECONTAINERS);
	CDirectoryNode Dir;
	Dir.ReadDirectory(GetWorldPath() + _RelFolder + "*.*");
	for (int i = 0; i < Dir.GetFileCount(); i++)
	{
		const CDir_FileRec* pRec = Dir.GetFileRec(i);
		if (!pRec->IsArchive() || !HasExtension(pRec->m_Name, "XTC") || BeginsWithNoCase(pRec->m_Name, "T_"))
			continue;
		const CStr RelPath = _RelFolder + pRec->m_Name;
		ScanStep([&] { ReadTextureContainer(RelPath); }, "ScanTextureContainers",
			"\xA7" "cf80WARNING: Failure reading texture-container: ", RelPath);
	}
}

void CWorldDataCore::ReadTextureContainer(CStr _RelPath)
{
	MSCOPE(CWorldDataCore::ReadTextureContainer, WORLDDATA_TEXTURECONTAINERS);
	CDataFile DFile;
	DFile.Open((GetWorldPath() + _RelPath).Str());
	// A container in the XTC2 layout has an image directory at its top level.
	DFile.PushPosition();
	const bool bXTC2 = DFile.GetNext("IMAGEDIRECTORY5");
	DFile.PopPosition();

	if (bXTC2)
	{
		TPtr<CTextureContainer_VirtualXTC2> spTC = new CTextureContainer_VirtualXTC2;
		if (!spTC)
			ThrowMemError("ReadTextureContainer");
		spTC->Create(&DFile, 4);
		if (m_CachePath.Len() > 0)
			spTC->SetCacheFile(m_CachePath + _RelPath);
		m_lspTextureContainers.Add(TPtr<CTextureContainer>(spTC.Get()));
	}
	else
	{
		TPtr<CTextureContainer_VirtualXTC> spTC = new CTextureContainer_VirtualXTC;
		if (!spTC)
			ThrowMemError("ReadTextureContainer");
		spTC->Create(&DFile, 4);
		if (m_CachePath.Len() > 0)
			spTC->SetCacheFile(m_CachePath + _RelPath);
		m_lspTextureContainers.Add(TPtr<CTextureContainer>(spTC.Get()));
	}
	DFile.Close();
}

void CWorldDataCore::ScanWaveContainers(CStr _RelFolder)
{
	MSCOPE(CWorldDataCore::ScanWaveContainers, WORLDDATA_WAVECONTAINERS);
	auto OnFile = [this](const CStr& _RelPath) {
		CStr Path;
		ScanStep(
			[&] {
				Path = ResolvePath(_RelPath, true);
				MRTC_Trace("ScanWave: %s\n", Text(Path));
				m_lspWaveContainers.Add(ReadWaveContainer(Path));
			},
			"ScanWaveContainers", "\xA7" "cf80WARNING: Failure reading wavecontainer: ", Path);
	};
	WalkFiles(GetWorldPath(), _RelFolder, "ZDK", OnFile);
}

TPtr<CWaveContainer_Plain> CWorldDataCore::ReadWaveContainer(CStr _Path)
{
	MSCOPE(CWorldDataCore::ReadWaveContainer, WORLDDATA_WAVECONTAINERS);
	TPtr<CWaveContainer_Plain> spWC = new CWaveContainer_Plain;
	if (!spWC)
		ThrowMemError("ReadWaveContainer");
	spWC->AddZdk(_Path, true);
	return spWC;
}

void CWorldDataCore::ScanVideos(CStr _RelFolder, CTextureContainer_Video* _pVideo)
{
	auto OnFile = [this, _pVideo](const CStr& _RelPath) {
		CStr Path;
		ScanStep(
			[&] {
				Path = ResolvePath(_RelPath, true);
				_pVideo->AddVideo(Path);
			},
			"ScanVideos", "\xA7" "cf80WARNING: Failure reading video ", Path);
	};
	WalkFiles(GetWorldPath(), _RelFolder, "BIK", OnFile);
}

int WData_ReadWaveUsageLog(CCFile* _pFile, CWaveContext* _pWC)
{
	// A count, then that many stored strings. A count larger than the file can hold
	// ends at the last whole name; the caller turns what was thrown into a warning.
	uint8 Count[4];
	_pFile->Read(Count, 4);
	const uint32 nNames = MRTC_LoadLE32(Count);
	int nMarked = 0;
	for (uint32 i = 0; i < nNames; i++)
	{
		// Each name takes at least its 4-byte length.
		if (_pFile->Length() - _pFile->Pos() < 4)
			break;
		CStr Name;
		Name.Read(_pFile);
		const int WaveID = _pWC->GetWaveID(Text(Name));
		if (WaveID >= 0)
		{
			_pWC->AddWaveIDFlag(WaveID, CWC_WAVEIDFLAGS_USED);
			nMarked++;
		}
	}
	return nMarked;
}

void CWorldDataCore::ReadWaveUsageLog()
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.WAVECONTEXT");
	CWaveContext* pWC = dynamic_cast<CWaveContext*>(spObj.Get());
	if (!pWC)
		return;
	// The wave context writes the log into the state folder; a first run has none.
	const CStr Path = CWaveContext::GetUsedLogPath();
	try
	{
		CCFile File;
		File.Open(Path, FILEMODE_READ | FILEMODE_BINARY);
		WData_ReadWaveUsageLog(&File, pWC);
		File.Close();
	}
	catch (CCException& _Ex)
	{
		ConsoleWriteL(CStr("\xA7" "cf80WARNING: (CWorldDataCore::Create) Could not read the wave-usage log %s: %s", Text(Path),
			_Ex.GetMessage() ? _Ex.GetMessage() : ""));
	}
}
