// The streamed XTC reader: directory reading, the level cache, the local copy of the
// file and the used-texture marks read from the last run's log.
#include "Raster/MTextureContainer_VirtualXTC.h"

#include "MDataFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Misc/MSubSystem.h"
#include "Raster/MTextureContext.h"

// Streams texture levels from an XTC file: Create reads only palettes and texture records, and
// pixels come in when a level is asked for. Load keeps a fixed-length list of texture and level
// pairs, newest load first, and unloads the pair at the end to make room. GetTexture leaves its
// level in that list, while BuildInto drops its level after the build. Create must come before any
// load, since it sets the list length and the file name that Load opens through GetFileName.
MRTC_IMPLEMENT_DYNAMIC(CTextureContainer_VirtualXTC, CReferenceCount);

namespace
{
constexpr int VIRTUALXTC_COPY_CHUNK = 0x80000;

} // namespace

// Records 2 for a file exception and 1 for any other. The pointer form of dynamic_cast gives null
// on a mismatch instead of raising.
void VirtualXTC_RecordCorrupt(const CCException& _Exception)
{
	CDiskUtil::AddCorrupt(dynamic_cast<const CCExceptionFile*>(&_Exception) ? 2 : 1);
}

// Records a failed open and passes it on. Create by name calls this outside the other Create's try
// block, so the failure is recorded once.
void VirtualXTC_OpenDataFile(CDataFile& _DFile, const CStr& _FileName)
{
	try
	{
		_DFile.Open(_FileName.Str());
	}
	catch (CCException& _Ex)
	{
		VirtualXTC_RecordCorrupt(_Ex);
		throw;
	}
}

CTextureContainer_VirtualXTC::CTextureContainer_VirtualXTC() : m_bCacheReady(false)
{
}

CTextureContainer_VirtualXTC::~CTextureContainer_VirtualXTC()
{
}

// ---------------------------------------------------------------------------------
// Helpers shared with the XTC2 reader
// ---------------------------------------------------------------------------------
// The used-texture log is a diagnostic: a missing or damaged file is logged and
// loading goes on.
void CTextureContainer_VirtualXTC::MarkUsedTextures(CTextureContext* _pTC, const char* _pClassName)
{
	ISystemServices* pSys = MSystem_GetServices();
	if (!pSys || !_pTC)
		return;
	CRegistry* pEnv = pSys->GetEnvironment();
	// Marking happens only with "RESOURCES_LOG" set to a non-zero value; the default is 0.
	if (!pEnv || pEnv->GetValuei("RESOURCES_LOG", 0) == 0)
		return;
	const CStr Path = CTextureContext::GetUsedLogPath();
	if (!CDiskUtil::FileExists(Path))
	{
		LogToSystemLog(CStr("(") + _pClassName + ") No used-texture log " + Path);
		return;
	}
	try
	{
		CCFile File;
		File.Open(Path, FILEMODE_READ | FILEMODE_BINARY);
		const int32 Length = File.Length();
		uint32 nNames = 0;
		File.ReadLE(nNames);
		// Every name record takes at least one byte.
		if (nNames > uint32(Length))
			ThrowError_static("ReadUsedLog", CStr("Used-texture log holds %u names in %d bytes.", nNames, Length).Str());
		for (uint32 i = 0; i < nNames; i++)
		{
			CStr Name;
			Name.Read(&File);
			const int ID = _pTC->GetTextureID(Name.Str());
			// A negative ID means the context does not know the name, so that entry is passed
			// over.
			if (ID >= 0)
				_pTC->SetTextureParam(ID, CTC_TEXTUREPARAM_FLAGS, CTC_TXTIDFLAGS_USED);
		}
		File.Close();
	}
	catch (CCException&)
	{
		// Names read before the damage keep their marks.
		LogToSystemLog(CStr("(") + _pClassName + ") Damaged used-texture log " + Path);
	}
}

void CTextureContainer_VirtualXTC::CopyToCacheFile(const char* _pClassName, const CStr& _From, const CStr& _To)
{
	// ConsoleWriteL writes the line to the system log as well.
	ConsoleWriteL(CStr("(%s) Caching %s to %s", _pClassName, _From.Str(), _To.Str()));
	// The target folder is created before the copy; a bare file name has no folder part and skips
	// this.
	const CStr Folder = _To.GetPath();
	if (Folder.Len())
		CDiskUtil::CreatePath(Folder);
	if (!CDiskUtil::CpyFile(_From, _To, VIRTUALXTC_COPY_CHUNK))
		ThrowError_static("GetFileName", (CStr("Could not copy ") + _From + " to " + _To).Str());
}

// ---------------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------------
void CTextureContainer_VirtualXTC::Create(CStr _FileName, int _CacheSize)
{
	// The file is open only while its directory is read. Load opens it again by name for each
	// level it reads.
	CDataFile DFile;
	VirtualXTC_OpenDataFile(DFile, _FileName);
	Create(&DFile, _CacheSize);
	DFile.Close();
}

void CTextureContainer_VirtualXTC::Create(CDataFile* _pDFile, int _CacheSize)
{
	MRTC_ProfileScope Scope("CTextureContainer_VirtualXTC::Create", "IGNORE");
	// Load reuses the last entry of the list, so there must be at least one.
	if (_CacheSize < 1)
		ThrowError("Create", CStr("Invalid cache size %d (at least 1).", _CacheSize).Str());
	try
	{
		m_lCache.SetLen(_CacheSize);
		// The pair -1, -1 marks a free entry; Unload returns at once on negative numbers, so
		// evicting a free entry is harmless.
		for (int i = 0; i < _CacheSize; i++)
			m_lCache[i] = CCacheEntry{-1, -1};
		m_FileName = _pDFile->GetFile()->GetFileName();
		m_lspTextures.SetGrow(128);

		// "SOURCE" is optional and the search for it moves the position. Restoring it lets the
		// search for "IMAGELIST" start from the same place.
		_pDFile->PushPosition();
		if (_pDFile->GetNext("SOURCE"))
			m_Source.Read(_pDFile->GetFile().Get());
		_pDFile->PopPosition();

		if (!_pDFile->GetNext("IMAGELIST") || !_pDFile->GetSubDir())
			ThrowError("Create", "Invalid XTC.");
		ScanImageList(_pDFile);
		// Leaves the sub-directory entered above, so the caller gets the file back at the level
		// where it was.
		_pDFile->GetParent();
		m_lspTextures.OptimizeMemory();
	}
	catch (CCException& _Ex)
	{
		VirtualXTC_RecordCorrupt(_Ex);
		throw;
	}
}

// Takes the texture records from "IMAGEDIRECTORY4" when there is one, and otherwise visits every
// "IMAGE" entry in turn. Both ways end with the textures in the list and their pixels still in the
// file.
void CTextureContainer_VirtualXTC::ScanImageList(CDataFile* _pDFile)
{
	// Both counts are taken before anything is added, so they tell this list's entries from those
	// already in the container.
	const int PaletteBase = m_lspPalettes.Len();
	const int TextureBase = m_lspTextures.Len();
	TPtr<CCFile> spFile = _pDFile->GetFile();

	ReadImageListPalettes(_pDFile, "Read");

	_pDFile->PushPosition();
	const bool bDirectory = _pDFile->GetNext("IMAGEDIRECTORY4");
	if (bDirectory)
	{
		const int32 nTextures = _pDFile->GetUserData();
		// Every directory record takes far more than one byte.
		if (nTextures < 0 || nTextures > _pDFile->GetEntrySize())
			ThrowError("Read", CStr("Invalid texture count %d in %d bytes.", nTextures, _pDFile->GetEntrySize()).Str());
		for (int k = 0; k < nTextures; k++)
		{
			spCTexture spTexture = new CTexture;
			if (!spTexture)
				ThrowMemError("Read");
			spTexture->ReadIndexData(spFile.Get(), &m_lspPalettes, PaletteBase);
			const int iLocal = AddAndAllocate(spTexture);
			// Local IDs must follow the directory order: with 10 textures already present, the
			// record with k = 2 must get 12.
			if (iLocal != TextureBase + k)
				ThrowError("Read", "Texture list out of step.");
		}
	}
	_pDFile->PopPosition();

	// The position was restored above, so this walk starts where the directory search did.
	if (!bDirectory)
	{
		_pDFile->PushPosition();
		while (_pDFile->GetNext("IMAGE"))
		{
			if (!_pDFile->GetSubDir())
				continue;
			spCTexture spTexture = new CTexture;
			if (!spTexture)
				ThrowMemError("Read");
			spTexture->Virtual_Read(_pDFile, &m_lspPalettes, PaletteBase);
			// Goes back up before the next GetNext, which has to search among the sibling entries.
			_pDFile->GetParent();
			CTextureContainer_Plain::AddTexture(spTexture);
		}
		_pDFile->PopPosition();
	}

	// Comes last because the log is matched by name through the context, which needs the textures
	// to be added first.
	MarkUsedTextures(m_spTC, "CTextureContainer_VirtualXTC");
}

// A file already present under this name is taken as the finished copy, with no copying. An empty
// name makes GetFileName return the original file.
void CTextureContainer_VirtualXTC::SetCacheFile(CStr _FileName)
{
	m_CacheFileName = _FileName;
	m_bCacheReady = _FileName.Len() && CDiskUtil::FileExists(_FileName);
}

// Makes the local copy at the first request, so a container that loads nothing copies nothing. If
// the copy raises, the ready flag stays false and the next call tries again.
CStr CTextureContainer_VirtualXTC::GetFileName()
{
	if (!m_CacheFileName.Len())
		return m_FileName;
	if (!m_bCacheReady)
	{
		CopyToCacheFile("CTextureContainer_VirtualXTC", m_FileName, m_CacheFileName);
		m_bCacheReady = true;
	}
	return m_CacheFileName;
}

// ---------------------------------------------------------------------------------
// Streaming
// ---------------------------------------------------------------------------------
void CTextureContainer_VirtualXTC::Load(int _iLocal, int _iLevel)
{
	CTexture* pTex = Texture(_iLocal);
	// A loaded level returns here without moving its entry, so the list order follows loads, not
	// uses.
	if (pTex->Virtual_IsLoaded(_iLevel))
		return;
	if (_iLevel < 0 || _iLevel >= pTex->m_nMipmaps)
		ThrowError("GetTexture", CStr("Invalid MIP-map number. (%d/%d, %s)", _iLevel, pTex->m_nMipmaps, pTex->m_Image.IDString().Str()).Str());
	if (!m_lCache.Len())
		ThrowError("GetTexture", "No XTC file: the container was cleared or not created.");

	int iFound = -1;
	for (int i = 0; i < m_lCache.Len(); i++)
		if (m_lCache[i].m_iLocal == _iLocal && m_lCache[i].m_iLevel == _iLevel)
		{
			iFound = i;
			break;
		}
	if (iFound < 0)
	{
		// Copied by value, because Unload overwrites this entry. With three entries A, B, C,
		// loading D unloads C and leaves D, A, B.
		const CCacheEntry Last = m_lCache[m_lCache.Len() - 1];
		Unload(Last.m_iLocal, Last.m_iLevel);
		iFound = m_lCache.Len() - 1;
	}
	// Runs from the back so that each entry is moved before it is overwritten; the old place of a
	// found pair is closed in the same pass.
	for (int i = iFound; i > 0; i--)
		m_lCache[i] = m_lCache[i - 1];
	// Entered before the file is read. If the read raises, the pair stays listed without pixels,
	// and the next Load finds it and reads again.
	m_lCache[0] = CCacheEntry{_iLocal, _iLevel};

	// A pair found in the cache whose level was dropped by other means is read as well:
	// the level is read whenever it holds no pixels.
	// One cache line and so no read-ahead: a level is one header and one run of
	// pixels, and lines read ahead would fetch the levels after it.
	CCFile File;
	File.OpenExt(GetFileName(), FILEMODE_READ | FILEMODE_BINARY, COMPRESSTYPE_NONE, COMPRESSLEVEL_NORMAL, 0.0f, 1, -1);
	pTex->Virtual_Load(&File, _iLevel);
	File.Close();
}

void CTextureContainer_VirtualXTC::Load(int _iLocal)
{
	Load(_iLocal, 0);
}

void CTextureContainer_VirtualXTC::Unload(int _iLocal, int _iLevel)
{
	// Free entries reach this from Load's eviction and are ignored.
	if (_iLocal < 0 || _iLevel < 0)
		return;
	Texture(_iLocal)->Virtual_Unload(_iLevel);
	for (int i = 0; i < m_lCache.Len(); i++)
		if (m_lCache[i].m_iLocal == _iLocal && m_lCache[i].m_iLevel == _iLevel)
		{
			m_lCache[i] = CCacheEntry{-1, -1};
			// One match is enough, since Load looks for a pair before entering it and so lists it
			// once at most.
			break;
		}
}

void CTextureContainer_VirtualXTC::Unload(int _iLocal)
{
	if (_iLocal < 0)
		return;
	Texture(_iLocal)->Virtual_Unload();
	// Every level of the texture is gone: no entry of it may claim pixels.
	for (int i = 0; i < m_lCache.Len(); i++)
		if (m_lCache[i].m_iLocal == _iLocal)
			m_lCache[i] = CCacheEntry{-1, -1};
}

// ---------------------------------------------------------------------------------
// Texture-class interface
// ---------------------------------------------------------------------------------
int CTextureContainer_VirtualXTC::GetLocal(const char* _pName)
{
	return CTextureContainer_Plain::GetLocal(_pName);
}

int CTextureContainer_VirtualXTC::GetTextureID(int _iLocal)
{
	return Texture(_iLocal)->m_TextureID;
}

int CTextureContainer_VirtualXTC::GetTextureDesc(int _iLocal, CImage* _pDesc, int& _nMipmaps)
{
	return CTextureContainer_Plain::GetTextureDesc(_iLocal, _pDesc, _nMipmaps);
}

void CTextureContainer_VirtualXTC::GetTextureProperties(int _iLocal, CTC_TextureProperties& _Properties)
{
	_Properties = Texture(_iLocal)->m_Properties;
}

// The level stays loaded until it is released or later loads push it out. With a cache size of 1,
// the next load of another level does that.
CImage* CTextureContainer_VirtualXTC::GetTexture(int _iLocal, int _iMipmap)
{
	Load(_iLocal, _iMipmap);
	return CTextureContainer_Plain::GetTexture(_iLocal, _iMipmap);
}

void CTextureContainer_VirtualXTC::ReleaseTexture(int _iLocal, int _iMipmap)
{
	Unload(_iLocal, _iMipmap);
}

spCTexture CTextureContainer_VirtualXTC::GetTexture(int _iLocal, bool _bLoad)
{
	if (_bLoad)
		Load(_iLocal, 0);
	// Passes true whatever _bLoad says; whether pixels are read was settled above, and only level
	// 0 is read.
	return CTextureContainer_Plain::GetTexture(_iLocal, true);
}

// Handles one level per call, the one numbered _iFirstMip.
void CTextureContainer_VirtualXTC::BuildInto(int _iLocal, CImage** _ppImages, int _nImages, int _ConvertKind, int _iFirstMip)
{
	MRTC_ProfileScope Scope("CTextureContainer_VirtualXTC::BuildInto", "IGNORE");
	if (_nImages > 1)
		ThrowError("BuildInto", "Supports only a single mip-map per build.");
	Load(_iLocal, _iFirstMip);
	CTextureContainer_Plain::BuildInto(_iLocal, _ppImages, _nImages, _ConvertKind, _iFirstMip);
	// Also drops a level that an earlier GetTexture had left loaded.
	Unload(_iLocal, _iFirstMip);
}

int CTextureContainer_VirtualXTC::GetNumTextures()
{
	return m_lspTextures.Len();
}

void CTextureContainer_VirtualXTC::Clear()
{
	CTextureContainer_Plain::Clear();
	// With an empty list, Load raises its "No XTC file" error until Create is called again.
	m_lCache.SetLen(0);
}
