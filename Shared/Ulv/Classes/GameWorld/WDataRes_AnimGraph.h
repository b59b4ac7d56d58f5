// Animation-graph resources.
//   XAG: name   a compiled animation graph "ANIM\" + name + ".XAG", read on load or
//               on first use
//   XAL: name   an animation list for animation graphs, read from the list files of
//               the ANL resources (WDataRes_Anim.h) into a growable list of
//               (animation resource, sequence) pairs without the 256-slot limit
#ifndef WDATARES_ANIMGRAPH_H
#define WDATARES_ANIMGRAPH_H

#include "WData.h"

class CXRAG;
class CXR_Anim_SequenceData;

// One entry of an animation-graph list: the manager's index of an ANM resource (not a
// map index; 0 for none) and the sequence in it (-1 for an empty entry).
class CXRAG_Animation
{
public:
	int16 m_iAnimContainerResource;
	int16 m_iAnimSeq;

	CXRAG_Animation() : m_iAnimContainerResource(0), m_iAnimSeq(-1) {}
};

class CXRAG_AnimList : public CReferenceCount
{
public:
	TList_Vector<CXRAG_Animation> m_lAnimations;

	// Sets entry _iEntry, growing the list with empty entries as needed; a negative
	// entry is ignored.
	void SetAnim(int _iEntry, int _iAnimContainerResource, int _iAnimSeq);
	// The sequence entry _iPos names, through the resource manager _pWData (whose
	// resource is marked as used now); null for a position outside the list, an entry
	// without animation or sequence, and a resource, set or sequence that is missing.
	TPtr<CXR_Anim_SequenceData> GetAnimSequence(CWorldData* _pWData, int _iPos) const;
};

typedef TPtr<CXRAG_AnimList> spCXRAG_AnimList;

// The full path of an animation-graph file: a name of the form "XXX:..." loses its
// prefix; "ANIM\" goes in front and "." + _pExt (upper case) behind unless the name
// already ends so, in any case.
CStr WRes_AnimGraphPath(CWorldData* _pWData, const CStr& _Name, const char* _pExt);

// A compiled animation graph.
class CWRes_AnimGraph : public CWResource
{
	MRTC_DECLARE;

public:
	TPtr<CXRAG> m_spAnimGraph; // null until read
	CWorldData* m_pWData;      // not owned

	CWRes_AnimGraph();
	~CWRes_AnimGraph();
	// False, with a warning, when the file does not exist; reads nothing.
	bool Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass) override;
	// True exactly when the graph is held.
	int IsLoaded() override;
	// Reads the graph; it is held even when the read reports an error (then empty).
	void OnLoad() override;
	void OnUnload() override;
	// The graph, read when it is not held.
	virtual CXRAG* GetAnimGraph();
};

// An animation-graph list, built once at creation.
class CWRes_AGAnimList : public CWResource
{
	MRTC_DECLARE;

public:
	spCXRAG_AnimList m_spAnimList;
	CMapData* m_pMapData; // not owned
	CWorldData* m_pWData; // not owned

	CWRes_AGAnimList();
	~CWRes_AGAnimList();
	// True whenever the base succeeds; a missing list file gives an empty list.
	bool Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass) override;
	int IsLoaded() override;
	// Reads the list files into a new list, once.
	virtual void ParseReg();
	virtual CXRAG_AnimList* GetAnimList();
};

#endif
