// The light-map layout of a world: the record that names one lit face's light maps for
// the packer (CLMI), the packer's allocators (CLMAlloc, CLMAlloc_Fill) and the merge
// that packs a list of faces into light-map clusters (Light_MergeLightmaps).
//
// Lighting gives every lit face of every BSP model its own light-map images and infos;
// before a world is written CXWorld::Light_OptimizeLayout gathers them into model 0 and
// packs them into square clusters, and CXWorld::Light_ScatterLightmaps hands every model
// its own light maps back afterwards.
#ifndef XWLIGHTMAPLAYOUT_H
#define XWLIGHTMAPLAYOUT_H

#include "MDA_Vector.h"

class CXR_BSP_Model;

// One lit face (polygon or spline-brush face) as the layout sees it: its first light-map
// info and how many infos it has, the surface it is drawn with (the sort key: faces of
// one surface pack side by side) and the model whose light-map lists the two indices
// point into. The model pointer is borrowed.
class CLMI
{
public:
	int32 m_iLMI;
	int32 m_nLMI;
	int32 m_iSurface;
	CXR_BSP_Model* m_pModel;

	CLMI() : m_iLMI(0), m_nLMI(0), m_iSurface(0), m_pModel(nullptr) {}
	CLMI(int32 _iLMI, int32 _nLMI, int32 _iSurface, CXR_BSP_Model* _pModel)
		: m_iLMI(_iLMI), m_nLMI(_nLMI), m_iSurface(_iSurface), m_pModel(_pModel)
	{
	}

	// Ascending by surface index alone.
	bool operator<(const CLMI& _Other) const { return m_iSurface < _Other.m_iSurface; }
};

typedef TList_SortableVector<CLMI, unsigned short int> CLMIList;

#endif
