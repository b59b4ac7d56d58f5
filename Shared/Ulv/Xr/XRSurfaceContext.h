// The surface context "SYSTEM.SURFACECONTEXT": the process-wide registry that the
// system object creates by class name at start-up. It keeps the registry of
// vertex-buffer operators: surface layers name their operators by text, and the
// context turns each name into a small operator ID once, creating the operator object
// ("CXR_VBOperator_" + name) on first use. ID 0 is the null operator "$$$$void$$$$";
// IDs are only appended, never reused, until Create starts over.
//
// It also keeps the surfaces: every surface has a surface ID, its index in the
// registry. ID 0 is the default surface "$$$DEFAULT$$$" (one layer of the texture
// "SPECIAL_DEFAULTSURF"), which every unknown name gives, so a missing surface draws
// as the default one. Surfaces are only appended (or replaced in place by a reload),
// at most 32768 of them; names are looked up ignoring case, and of two surfaces of one
// name the later is found.
//
// Main thread only; no locks.
#ifndef XRSURFACECONTEXT_H
#define XRSURFACECONTEXT_H

#include "MDA_Vector.h"
#include "MRTC_Str.h"
#include "Mrtc.h"
#include "MDA_Hash.h"
#include "XRSurf.h"
#include "XRVBOperator.h"

class CKeyContainerNode;
class CXR_Engine;

class CXR_SurfaceContext : public CReferenceCount
{
	MRTC_DECLARE;

protected:
	TList_Vector<spCXR_VBOperator> m_lspVBOperators; // index = operator ID; entry 0 null
	TList_Vector<CStr> m_lVBOperatorNames;           // the name each ID was asked for

	void ResetOperators();

	// ----- surfaces (XRSurfaceContext_Surfaces.cpp) -----
	TList_Vector<spCXW_Surface> m_lspSurfaces;    // index = surface ID; 0 the default surface
	TPtr<CStringHash> m_spSurfaceHash;            // name to ID, built on first need, dropped by every add
	int32 m_SurfaceHashCapacity;                  // IDs the next hash is made for; only grows
	spCXW_SurfaceKeyFrame m_spScratchKey;          // where GetSurfaceKey blends a key frame

	void ResetSurfaces();
	// "Invalid surface ID %d" from _pFunction unless the ID is registered.
	void CheckSurfaceID(int _iSurface, const char* _pFunction);
	void WalkSurfaceFolder_r(const CStr& _Path, bool _bUpdate, int _Depth);
	void LoadSurfaceContainer(const CStr& _File);
	void UpdateSurfaceFile(const CStr& _Path, const CStr& _Name);

public:
	// Ready for use at once: construction leaves the state Create gives, so an object
	// created by class name can be registered straight away.
	CXR_SurfaceContext();
	~CXR_SurfaceContext();

	// Resets the registry; operator IDs handed out before become invalid.
	virtual void Create();

	// The operator ID for _pName: the first registered name equal to it ignoring case,
	// else a new ID for a newly created "CXR_VBOperator_" + name (a class of another
	// kind is stored as a null operator under its ID). A name no class answers gives 0
	// and one console warning per name for the life of the process. A null name is
	// treated as empty.
	virtual int VBOperator_GetOperatorID(const char* _pName);
	// The operator of an ID, or null for ID 0, a null entry and any ID out of range.
	virtual CXR_VBOperator* VBOperator_GetOperator(int _iOperator);
	// Number of operator IDs, the null operator included.
	int VBOperator_GetNumOperators() const { return m_lspVBOperators.Len(); }

	// ----- surfaces -----
	// Builds the name hash when there is none (case-insensitive, 256 buckets) over
	// every surface; returns the number of surfaces.
	virtual int CreateHashTable();
	// Registered surfaces, the default one included.
	virtual int GetNumSurfaces();
	// Init and InitTextures (unknown textures become the default texture) for one
	// surface, or for all with -1 (returning the count); needs "SYSTEM.TEXTURECONTEXT"
	// ("No texture-context."); an unregistered ID raises "Invalid surface ID %d".
	virtual int UpdateTextureIDs(int _iSurface);
	// The tree of a surface script: only "XTX" files whose root class is "NODE",
	// "SURFACE" or "SURFACES", and, unless _bForce, not those whose "XR_PARSE" is 0
	// ("        Skipping: " is logged). Null for everything else; a file that cannot be
	// read warns on the console and gives null.
	virtual TPtr<CKeyContainerNode> ReadSurfaceScript(const char* _pFileName, bool _bForce);
	// ReadSurfaceScript that also tells a file that could not be read from one that is
	// not a surface script: _Error gets the reason of a failed read, and is
	// emptied otherwise. The warning goes to the console as there.
	TPtr<CKeyContainerNode> ReadSurfaceScriptOrError(const char* _pFileName, bool _bForce, CStr& _Error);
	// The surfaces a script tree defines (CXW_Surface::ParseTree); parse errors raise.
	virtual TList_Vector<spCXW_Surface> ParseSurfaceNode(CKeyContainerNode* _pNode);
	// ParseSurfaceNode, then AddSurfaceList.
	virtual void AddSurfacesFromNode(CKeyContainerNode* _pNode);
	// Each non-empty ";"-separated file name parsed (CXW_Surface::ParseScript) and added.
	virtual void AddSurfaceScripts(CStr _Files);
	// Always raises "Not implemented.".
	virtual void AddSurfaces(const CStr& _Source);
	// Appends the surfaces under the next IDs (a name already known warns "Duplicate
	// surface" on the console; lookups then find the new one) and runs
	// UpdateTextureIDs(-1). More surfaces than the registry holds raise before anything
	// changes; a failure leaves the registry as it was.
	virtual void AddSurfaceList(TList_Vector<spCXW_Surface> _lspSurfaces);
	// Every surface file under the folder _Path (ending in a separator), subfolders
	// first-come in listing order, folders beginning with "." not entered: scripts
	// through ReadSurfaceScript, ".XSU" containers through their "SURFACES" entry. A
	// script that does not read or parse warns on the console and loading goes on.
	virtual void LoadSurfaceFolder(CStr _Path);
	// The same walk over scripts only: each surface whose name is registered replaces
	// the registered one under its ID; other surfaces are dropped. A script that does
	// not read or parse warns on the console and the walk goes on.
	virtual void UpdateSurfaceFolder(CStr _Path);
	// "Invalid surface ID %d" from "GetSurfaceName" / "GetSurface" for unregistered IDs.
	virtual CStr GetSurfaceName(int _iSurface);
	// The ID of a name, ignoring case; 0 for unknown names, the empty name and null.
	virtual int GetSurfaceID(const char* _pName);
	// The surface of GetSurfaceID (the default surface for unknown names).
	virtual CXW_Surface* GetSurfaceByName(const char* _pName);
	virtual CXW_Surface* GetSurface(int _iSurface);
	// The version of the surface's chain for the options and capabilities.
	virtual CXW_Surface* GetSurfaceVersion(int _iSurface, int _Options, int _Caps);
	// That version's key frame of sequence _iSeq (clamped) at _Time. The result may be
	// the context's scratch key frame: valid until the next key-frame request.
	virtual CXW_SurfaceKeyFrame* GetSurfaceKey(int _iSurface, int _Options, int _Caps, fp32 _Time, int _iSeq);
	// The same with the engine's surface options and surface capability mask (its
	// variables XR_ENGINE_SURFOPTIONS and XR_ENGINE_SURFCAPS); _pEngine not null.
	virtual CXW_Surface* GetSurfaceVersionForEngine(int _iSurface, CXR_Engine* _pEngine);
	virtual CXW_SurfaceKeyFrame* GetSurfaceKeyForEngine(int _iSurface, CXR_Engine* _pEngine, fp32 _Time, int _iSeq);
	// The key frame the context blends into; callers that evaluate a surface of their
	// own (procedural models) blend there too. Null before Create.
	CXW_SurfaceKeyFrame* GetScratchKey() { return m_spScratchKey; }
};

typedef TPtr<CXR_SurfaceContext> spCXR_SurfaceContext;

#endif
