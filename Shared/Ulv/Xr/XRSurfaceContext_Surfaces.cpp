// The surface registry of the surface context: surface IDs by name (ID 0 the default
// surface, which every unknown name gives), surfaces loaded from script and container
// files under a folder tree and reloaded from changed scripts, and the version and key
// frame an engine draws.
#include "XRSurfaceContext.h"

#include "MDA_Hash.h"
#include "MDataFile.h"
#include "MFile_Misc.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MConsole_Write.h"
#include "Raster/MTexture.h"
#include "XREngine.h"

#include <algorithm>

namespace
{
const char* const g_pDefaultSurfaceName = "$$$DEFAULT$$$";
// Deepest folder nesting a folder walk follows: a link back to a parent folder would
// otherwise recurse without end.
const int g_MaxFolderDepth = 64;

// The upper-cased class of a script root; empty when it has none.
CStr RootClass(CKeyContainerNode* _pRoot)
{
	TPtr<CKeyContainer> spKeys = _pRoot->GetKeys();
	const int i = spKeys->GetKeyIndex("CLASSNAME");
	return (i < 0) ? CStr() : spKeys->GetKeyValue(i).UpperCase();
}
} // namespace

// Leaves one registered surface. It has to be added first, because ID 0 is what GetSurfaceID gives
// for an unknown name, and GetSurfaceByName indexes the list with that 0. Dropping the hash makes
// the next CreateHashTable build a new one. The scratch key frame is made once and kept over later
// resets.
void CXR_SurfaceContext::ResetSurfaces()
{
	m_spSurfaceHash = nullptr;
	m_SurfaceHashCapacity = 0;
	m_lspSurfaces.Destroy();

	spCXW_Surface spDefault = new CXW_Surface;
	if (!spDefault)
		ThrowMemError("Create");
	spDefault->m_Name = g_pDefaultSurfaceName;
	spDefault->SetNumSequences(1);
	spDefault->m_lspSequences[0]->SetNumKeyFrames(1);
	// The layer is given its texture by name here. The texture itself is looked up by the next
	// UpdateTextureIDs(-1), which AddSurfaceList runs over the whole list, ID 0 included.
	CXW_SurfaceLayer Layer;
	Layer.SetTextureName("SPECIAL_DEFAULTSURF");
	spDefault->m_lspSequences[0]->m_lspKeys[0]->m_lTextures.Add(Layer);
	m_lspSurfaces.Add(spDefault);

	if (!m_spScratchKey)
	{
		m_spScratchKey = new CXW_SurfaceKeyFrame;
		if (!m_spScratchKey)
			ThrowMemError("Create");
	}
}

// Builds the name hash when there is none and returns the number of surfaces. An existing hash is
// taken as it stands, so code that changes the list must either insert the new names itself, as
// AddSurfaceList does, or drop the hash.
int CXR_SurfaceContext::CreateHashTable()
{
	const int nSurfaces = m_lspSurfaces.Len();
	if (m_spSurfaceHash)
		return nSurfaces;
	// AddSurfaceList raises the capacity before the new surfaces are in the list. With 10
	// registered and 5 to come it sets 15, and the maximum keeps 15 here although the list still
	// holds 10.
	m_SurfaceHashCapacity = std::max(nSurfaces, m_SurfaceHashCapacity);
	TPtr<CStringHash> spHash = new CStringHash;
	if (!spHash)
		ThrowMemError("CreateHashTable");
	spHash->Create(m_SurfaceHashCapacity, false, 8);
	for (int i = 0; i < nSurfaces; i++)
		spHash->Insert(i, m_lspSurfaces[i]->m_Name);
	// The member is set last, so an exception while filling leaves it null and the next call
	// starts again.
	m_spSurfaceHash = spHash;
	return nSurfaces;
}

int CXR_SurfaceContext::GetNumSurfaces()
{
	return m_lspSurfaces.Len();
}

void CXR_SurfaceContext::CheckSurfaceID(int _iSurface, const char* _pFunction)
{
	if (_iSurface < 0 || _iSurface >= m_lspSurfaces.Len())
		ThrowError(_pFunction, CStr("Invalid surface ID %d", _iSurface).Str());
}

// An ID of -1 refreshes the whole registry and returns the surface count; another ID must be
// valid, and the result is then what InitTextures returns. Init runs before InitTextures in both
// forms. Without a registered texture context the call throws before it touches a surface.
int CXR_SurfaceContext::UpdateTextureIDs(int _iSurface)
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.TEXTURECONTEXT");
	CTextureContext* pTC = dynamic_cast<CTextureContext*>(spObj.Get());
	if (!pTC)
		ThrowError("UpdateTextureIDs", "No texture-context.");
	if (_iSurface == -1)
	{
		for (int i = 0; i < m_lspSurfaces.Len(); i++)
		{
			m_lspSurfaces[i]->Init();
			m_lspSurfaces[i]->InitTextures(pTC, false);
		}
		return m_lspSurfaces.Len();
	}
	CheckSurfaceID(_iSurface, "UpdateTextureIDs");
	m_lspSurfaces[_iSurface]->Init();
	return m_lspSurfaces[_iSurface]->InitTextures(pTC, false);
}

TPtr<CKeyContainerNode> CXR_SurfaceContext::ReadSurfaceScript(const char* _pFileName, bool _bForce)
{
	CStr Error;
	return ReadSurfaceScriptOrError(_pFileName, _bForce, Error);
}

// A null result has two meanings, told apart by _Error. Empty text means the file was passed over:
// another extension than XTX, another root class, or parsing switched off. Text means that reading
// failed.
TPtr<CKeyContainerNode> CXR_SurfaceContext::ReadSurfaceScriptOrError(const char* _pFileName, bool _bForce, CStr& _Error)
{
	_Error = CStr();
	const CStr FileName(_pFileName);
	if (FileName.GetFilenameExtension().CompareNoCase("XTX") != 0)
		return nullptr;
	try
	{
		TPtr<CKeyContainerNode> spRoot = new CKeyContainerNode;
		spRoot->ReadFromScript(FileName);
		const CStr Class = RootClass(spRoot);
		if (Class != "NODE" && Class != "SURFACE" && Class != "SURFACES")
			return nullptr;
		TPtr<CKeyContainer> spKeys = spRoot->GetKeys();
		const int iParse = spKeys->GetKeyIndex("XR_PARSE");
		// A script is skipped when XR_PARSE is present with the value 0. A script without the key
		// is loaded, and _bForce overrides the key.
		if (!_bForce && iParse >= 0 && spKeys->GetKeyValue(iParse).Val_int() == 0)
		{
			LogToSystemLog(CStr("        Skipping: ") + FileName);
			return nullptr;
		}
		LogToSystemLog(CStr("        Loading: ") + FileName);
		return spRoot;
	}
	catch (CCException& _Ex)
	{
		_Error = _Ex.GetMessage();
		// A failure must give some text, since an empty _Error would read as a file that was
		// passed over.
		if (!_Error.Len())
			_Error = "Unknown error.";
		ConsoleWriteL(CStr("\xA7" "cf80WARNING: Failure reading surfaces from: ") + FileName);
		return nullptr;
	}
}

TList_Vector<spCXW_Surface> CXR_SurfaceContext::ParseSurfaceNode(CKeyContainerNode* _pNode)
{
	return CXW_Surface::ParseTree(_pNode, 128);
}

void CXR_SurfaceContext::AddSurfacesFromNode(CKeyContainerNode* _pNode)
{
	AddSurfaceList(ParseSurfaceNode(_pNode));
}

// GetStrSep takes the next piece off the by-value copy, which is what ends the loop. Empty pieces
// are ignored, so "a;;b" loads two scripts. The scripts are added one by one: if the second
// throws, the surfaces of the first stay registered.
void CXR_SurfaceContext::AddSurfaceScripts(CStr _Files)
{
	while (_Files.Len())
	{
		const CStr File = _Files.GetStrSep(";");
		if (File.Len())
			AddSurfaceList(CXW_Surface::ParseScript(File));
	}
}

void CXR_SurfaceContext::AddSurfaces(const CStr&)
{
	ThrowError("AddSurfaces", "Not implemented.");
}

// Appends the surfaces with IDs from the old count upwards, so existing IDs do not move. Either
// the complete list is registered or, on an exception, none of it.
void CXR_SurfaceContext::AddSurfaceList(TList_Vector<spCXW_Surface> _lspSurfaces)
{
	MRTC_ProfileScope Scope("CXR_SurfaceContext::AddSurfaceList");
	const int nOld = m_lspSurfaces.Len();
	const int nNew = _lspSurfaces.Len();
	// The name hash keeps IDs as signed 16-bit values: a surface past ID 32767 could
	// never be found by name.
	if (nNew > XW_SURFACES_MAX - nOld)
		ThrowError("AddSurfaceList", CStr("Too many surfaces: %d registered and %d more would pass the %d the registry holds.",
									   nOld, nNew, int(XW_SURFACES_MAX)).Str());
	try
	{
		m_SurfaceHashCapacity = std::max(nOld + nNew, m_SurfaceHashCapacity);
		// The hash is rebuilt while the list still holds the old surfaces alone. CreateHashTable
		// inserts every surface in the list, so running it after the additions would enter the new
		// names twice.
		m_spSurfaceHash = nullptr;
		CreateHashTable();
		for (int i = 0; i < nNew; i++)
			m_lspSurfaces.Add(_lspSurfaces[i]);
		for (int i = 0; i < nNew; i++)
		{
			const CStr& Name = _lspSurfaces[i]->m_Name;
			// A duplicate is reported but still gets its own ID and hash entry.
			if (m_spSurfaceHash->GetIndex(Name) >= 0)
				ConsoleWrite(CStr("\xA7" "cf80        WARNING: Duplicate surface: %s", Name.Str()));
			m_spSurfaceHash->Insert(nOld + i, Name);
		}
		UpdateTextureIDs(-1);
	}
	catch (CCException&)
	{
		// A failed load leaves the registry as it was.
		m_lspSurfaces.SetLen(nOld);
		// The hash may already hold names for IDs that were just cut off. The next lookup builds
		// it again from the shortened list.
		m_spSurfaceHash = nullptr;
		throw;
	}
}

// _Path must end in a separator, because names are appended to it directly. The top folder has
// depth 0, so depth 64 is still read and depth 65 throws. That exception passes through the
// callers, as the recursive call stands outside the try blocks, and ends the whole walk.
void CXR_SurfaceContext::WalkSurfaceFolder_r(const CStr& _Path, bool _bUpdate, int _Depth)
{
	if (_Depth > g_MaxFolderDepth)
		ThrowError(_bUpdate ? "UpdateSurfaceFolder" : "LoadSurfaceFolder",
			CStr("Folders nested deeper than %d levels: %s", g_MaxFolderDepth, _Path.Str()).Str());
	TPtr<CDirectoryNode> spDir = new CDirectoryNode;
	spDir->ReadDirectory(_Path + "*.*");
	for (int i = 0; i < spDir->GetFileCount(); i++)
	{
		const CStr Name = spDir->GetFileName(i);
		if (spDir->IsDirectory(i))
		{
			// The leading-dot test keeps the walk out of the "." and ".." entries, and out of
			// folders whose names begin with a dot.
			if (Name.Len() && Name.Str()[0] != '.')
				WalkSurfaceFolder_r(_Path + Name + "\\", _bUpdate, _Depth + 1);
			continue;
		}
		const CStr File = _Path + Name;
		// In an update, container files also go to UpdateSurfaceFile, where the extension test of
		// ReadSurfaceScript turns them away. Surfaces from containers are therefore not reloaded.
		if (_bUpdate)
		{
			// A script that reads but does not parse is passed over as the load walk
			// passes it: the scripts after it are still reloaded.
			try
			{
				UpdateSurfaceFile(_Path, Name);
			}
			catch (CCException&)
			{
				ConsoleWriteL(CStr("\xA7" "cf80WARNING: Failure reading surfaces from: ") + File);
			}
		}
		else if (Name.GetFilenameExtension().CompareNoCase("XSU") == 0)
			LoadSurfaceContainer(File);
		else if (TPtr<CKeyContainerNode> spRoot = ReadSurfaceScript(File.Str(), false))
		{
			// A script that reads but does not parse is skipped like one that does
			// not read: one bad file does not stop the folder.
			try
			{
				AddSurfacesFromNode(spRoot);
			}
			catch (CCException&)
			{
				ConsoleWriteL(CStr("\xA7" "cf80WARNING: Failure reading surfaces from: ") + File);
			}
		}
	}
}

// A container without a SURFACES entry adds nothing and is no error. A read failure is passed on
// once the file is closed; the folder walk does not catch it, so it stops the walk, unlike a
// failing script.
void CXR_SurfaceContext::LoadSurfaceContainer(const CStr& _File)
{
	CDataFile DFile;
	DFile.Open(_File.Str());
	try
	{
		if (DFile.GetNext("SURFACES"))
		{
			TList_Vector<spCXW_Surface> lspSurfaces;
			CXW_Surface::Read(DFile.GetFile().Get(), lspSurfaces, DFile.GetUserData());
			AddSurfaceList(lspSurfaces);
		}
	}
	catch (CCException&)
	{
		DFile.Close();
		throw;
	}
	DFile.Close();
}

// Swaps reloaded surfaces into their old places, so IDs and the name hash stay valid. A
// CXW_Surface pointer taken earlier still refers to the replaced object and has to be fetched
// again.
void CXR_SurfaceContext::UpdateSurfaceFile(const CStr& _Path, const CStr& _Name)
{
	TPtr<CKeyContainerNode> spRoot = ReadSurfaceScript((_Path + _Name).Str(), false);
	if (!spRoot)
		return;
	TList_Vector<spCXW_Surface> lspSurfaces = ParseSurfaceNode(spRoot);
	LogToSystemLog(CStr("        %d surfaces in ", lspSurfaces.Len()) + _Path + _Name);
	for (int i = 0; i < lspSurfaces.Len(); i++)
	{
		// A reload replaces surfaces, it never adds any.
		const int iSurface = GetSurfaceID(lspSurfaces[i]->m_Name.Str());
		// ID 0 stands for an unknown name as well as for the default surface, so a script cannot
		// replace the default.
		if (iSurface == 0)
			continue;
		m_lspSurfaces[iSurface] = lspSurfaces[i];
		UpdateTextureIDs(iSurface);
	}
}

void CXR_SurfaceContext::LoadSurfaceFolder(CStr _Path)
{
	MRTC_ProfileScope Scope("CXR_SurfaceContext::LoadSurfaceFolder");
	WalkSurfaceFolder_r(_Path, false, 0);
}

void CXR_SurfaceContext::UpdateSurfaceFolder(CStr _Path)
{
	MRTC_ProfileScope Scope("CXR_SurfaceContext::UpdateSurfaceFolder");
	WalkSurfaceFolder_r(_Path, true, 0);
}

CStr CXR_SurfaceContext::GetSurfaceName(int _iSurface)
{
	CheckSurfaceID(_iSurface, "GetSurfaceName");
	return m_lspSurfaces[_iSurface]->m_Name;
}

// A null name is looked up as an empty one. Both a missing name and the default give 0, so a
// caller cannot tell them apart by the ID.
int CXR_SurfaceContext::GetSurfaceID(const char* _pName)
{
	CreateHashTable();
	const int iSurface = m_spSurfaceHash->GetIndex(_pName ? _pName : "");
	return (iSurface > 0) ? iSurface : 0;
}

CXW_Surface* CXR_SurfaceContext::GetSurfaceByName(const char* _pName)
{
	return m_lspSurfaces[GetSurfaceID(_pName)];
}

CXW_Surface* CXR_SurfaceContext::GetSurface(int _iSurface)
{
	CheckSurfaceID(_iSurface, "GetSurface");
	return m_lspSurfaces[_iSurface];
}

CXW_Surface* CXR_SurfaceContext::GetSurfaceVersion(int _iSurface, int _Options, int _Caps)
{
	return GetSurface(_iSurface)->GetSurface(_Options, _Caps);
}

// One scratch key frame is handed to GetFrame in every call. A result built in it lasts until a
// later call builds another, so use it before asking for the next key. ResetSurfaces must have run
// to create it.
CXW_SurfaceKeyFrame* CXR_SurfaceContext::GetSurfaceKey(int _iSurface, int _Options, int _Caps, fp32 _Time, int _iSeq)
{
	return GetSurfaceVersion(_iSurface, _Options, _Caps)->GetFrame(_iSeq, _Time, m_spScratchKey);
}

CXW_Surface* CXR_SurfaceContext::GetSurfaceVersionForEngine(int _iSurface, CXR_Engine* _pEngine)
{
	return GetSurfaceVersion(_iSurface, _pEngine->GetVar(XR_ENGINE_SURFOPTIONS), _pEngine->GetVar(XR_ENGINE_SURFCAPS));
}

CXW_SurfaceKeyFrame* CXR_SurfaceContext::GetSurfaceKeyForEngine(int _iSurface, CXR_Engine* _pEngine, fp32 _Time, int _iSeq)
{
	return GetSurfaceKey(_iSurface, _pEngine->GetVar(XR_ENGINE_SURFOPTIONS), _pEngine->GetVar(XR_ENGINE_SURFCAPS), _Time, _iSeq);
}
