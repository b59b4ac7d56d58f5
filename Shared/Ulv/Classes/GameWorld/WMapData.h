// CMapData: the per-world resource mapping. Every model, sound, animation, registry,
// class and template a world uses gets a small, stable map index in the order the
// world asked for it; objects store these indices and the world server and its
// clients share them. The server builds the list by name while the world loads (each
// new class or template runs its include handler); a client sets entries by index from
// what the server or a demo sends. Entry 0 is always empty ("no resource").
//
// Main thread only; the global lock is taken only around the create-flag merge.
#ifndef WMAPDATA_H
#define WMAPDATA_H

#include "WData.h"
#include "WDataRes_Models.h"

#include "MDA_Hash.h"
#include "MDA_ThinArray.h"
#include "MDA_Vector.h"
#include "MMath.h"
#include "Misc/MRegistry.h"

class CDataFile;
class CWorld_Server;
class CWObject;
class CXR_Model;
class CXR_Anim_Base;
class CSC_SFXDesc;
class CWRes_Dialogue;
class CWRes_AnimGraph;
class CWRes_AGAnimList;
class CXW_Surface;
class CRC_Font;
class CXR_BlockNav_Grid;
class CXR_NavGraph;
class MRTC_RuntimeClass_WObject;

class CMapData : public CReferenceCount
{
	MRTC_DECLARE;

public:
	enum
	{
		MAPDATA_CLOSED = 1,
		// Objects store map indices in 16 bits.
		MAX_RESOURCES = 32768,
	};

	TList_Vector<spCWResource> m_lspResources; // entry n: the resource of map index n
	CStr m_WorldName;                          // file name without folder and extension, + ".XW"
	uint32 m_Flags;
	TPtr<CStringHash> m_spHash;                // full name -> map index, any case
	spCWorldData m_spWData;
	CWorld_Server* m_pWServer;                 // handed to the include handlers; not owned

	CMapData();
	~CMapData();

	virtual void Create(spCWorldData _spWData);
	virtual void SetFlags(int _Flags);
	virtual int GetFlags();
	virtual void SetWorld(CStr _FileName);
	virtual CStr GetWorld();
	virtual CStr ResolvePath(CStr _Name);
	virtual CStr ResolveFolder(CStr _Name);
	virtual TList_SortableVector<CStr> ListFiles(CStr _Folder, bool _bFolders);
	virtual CRegistry* GetRegistry();
	virtual int Resource_GetCreateFlags();
	virtual void Resource_PushCreateFlags(int _Flags);
	virtual void Resource_PopCreateFlags();
	// The manager's index of the entry's resource; 0 for an empty or bad index.
	virtual int GetResourceWorldIndex(int _iRc);
	// The include step of an entry added by name.
	virtual void PostCreateResource(int _iRc);
	virtual int GetNumResources();
	// Empties the list, gives it _n empty entries and drops the name hash.
	virtual void SetNumResources(int _n);
	// "" / -1 for an index out of range, empty or failed.
	virtual CStr GetResourceName(int _iRc);
	virtual int GetResourceClass(int _iRc);
	// One entry by index, from a server's or demo's name and class (-1 empties it).
	// Names whose part after the prefix is absolute or holds a ".." part are refused.
	// Answers whether the entry holds a resource.
	virtual bool SetResource(int _iRc, const char* _pName, int _iClass);
	// The map index of a resource by full name / by name and class; 0 when there is
	// none or the mapping is closed and does not hold it. "Map data full." when a new
	// entry would need index 32768.
	virtual int GetResourceIndex_2(const char* _pName);
	virtual int GetResourceIndex(const char* _pName, int _iClass);
	// A new object of the class bound to the class resource of that name, or null.
	virtual CWObject* CreateObject(const char* _pClassName);
	// The template's object registries (and, through _ppMatrices, their placements), or
	// null. Both arrays stay the template resource's.
	virtual TThinArray<spCRegistry>* GetTemplate(const char* _pName, TThinArray<CMat4Dfp32>** _ppMatrices = nullptr);
	virtual int GetResourceIndex_Model(const char* _pName);
	virtual int GetResourceIndex_BSPModel(const char* _pName);
	virtual int GetResourceIndex_BSPModel2(const char* _pName);
	virtual int GetResourceIndex_CustomModel(const char* _pName);
	virtual int GetResourceIndex_Wave(const char* _pName);
	virtual int GetResourceIndex_Sound(const char* _pName);
	virtual int GetResourceIndex_Anim(const char* _pName);
	virtual int GetResourceIndex_AnimList(const char* _pName);
	virtual int GetResourceIndex_AnimGraph(const char* _pName);
	virtual int GetResourceIndex_AGAnimList(const char* _pName);
	virtual int GetResourceIndex_Dialogue(const char* _pName);
	virtual int GetResourceIndex_Registry(const char* _pName);
	virtual int GetResourceIndex_Surface(const char* _pName);
	virtual int GetResourceIndex_XFC(const char* _pName);
	virtual int GetResourceIndex_XWResource(const char* _pName);
	virtual int GetResourceIndex_XWNavGrid(const char* _pName);
	virtual int GetResourceIndex_XWNavGraph(const char* _pName);
	virtual int GetResourceIndex_Class(const char* _pName);
	virtual int GetResourceIndex_Template(const char* _pName);
	virtual void ScanModelDirectory(CStr _Base, CStr _Relative);
	virtual void ScanAnimDirectory(CStr _Base, CStr _Relative);
	virtual void IncludeModelDirectory(CStr _Relative);
	virtual void IncludeAnimDirectory(CStr _Relative);
	virtual MRTC_RuntimeClass_WObject* GetResource_Class(int _iRc);
	virtual void* GetResource_ClassStatistics(int _iRc);
	// The dialogue resource itself (class DLG), or null.
	virtual CWRes_Dialogue* GetResource_Dialogue(int _iRc);
	virtual CRegistry* GetResource_Registry(int _iRc);
	// The surface of a surface resource, the font of a font resource, or null.
	virtual CXW_Surface* GetResource_Surface(int _iRc);
	virtual CRC_Font* GetResource_XFC(int _iRc);
	// The bytes of a world-file resource (null and 0 when there are none) and their
	// count through _Size.
	virtual void* GetResource_XWResource(int _iRc, int& _Size);
	// The navigation grid of a world's grid resource (class XWG), or null.
	virtual CXR_BlockNav_Grid* GetResource_XWNavGrid(int _iRc);
	// The navigation graph of a world's graph resource (class XNG), or null.
	virtual CXR_NavGraph* GetResource_XWNavGraph(int _iRc);
	// The demo entries "NAME" and "RESOURCES" at the data file's current level.
	virtual void Write(CDataFile* _pDFile);
	// Reads them back and rebuilds the list. Safe on untrusted input: a missing entry
	// or a count the entry cannot hold throws "Corrupt demo-file. (...)".
	virtual void Read(CDataFile* _pDFile);
	virtual void Dump(int _Flags = 0);

	void UpdateHashTable(int _iRc);
	// The model of a model resource (its last use set to the manager's clock), or null.
	CXR_Model* GetResource_Model(int _iRc);
	// The set of an animation resource (its last use set likewise; read on first use),
	// or null.
	CXR_Anim_Base* GetResource_Anim(int _iRc);
	// The description of a sound or wave resource, or null.
	CSC_SFXDesc* GetResource_SoundDesc(int _iRc);
	// The graph resource (class XAG) / animation-graph list resource (class XAL) of an
	// entry, loaded first when needed; null for an index out of range, an empty entry,
	// a resource that failed to load or one of another class.
	CWRes_AnimGraph* GetResource_AnimGraph(int _iRc);
	CWRes_AGAnimList* GetResource_AnimList(int _iRc);

protected:
	// The entry's resource, loaded when needed; null when out of range, empty or failed.
	CWResource* GetLoaded(int _iRc);
	// "%s:%s" of the class's prefix and the name, at most 251 characters.
	CStr Key(int _iClass, const char* _pName);
	// The world rule: "$WORLD:n" names sub-model n of the world's own file.
	int GetWorldResource(const char* _pName, int _iClass);
	// Appends a resource requested by name and runs its include step.
	int AppendResource(int _iWRc);
	// The steps of a request by name before the manager is asked: the index the hash
	// holds, 0 for a closed mapping (with the error line when _bReport) or without a
	// manager, "Map data full." at the limit; -1 when the manager is to be asked.
	int LookupByName(const char* _pName, bool _bReport, const char* _pFunction);
	// Requests every file of extension _pExt below _Base + _Relative through _pfnRequest.
	void ScanDirectory(CStr _Base, CStr _Relative, const char* _pExt, int (CMapData::*_pfnRequest)(const char*));
};

typedef TPtr<CMapData> spCMapData;

#endif
