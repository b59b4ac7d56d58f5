// Small lookups the periphery objects share: models by name through the map data, the
// core client behind the abstract client, and the matrix a copy is drawn at.
#ifndef WOBJ_MISCSUPPORT_H
#define WOBJ_MISCSUPPORT_H

#include "Client/WClientClass.h"
#include "WMapData.h"

#include "XRModel.h"

namespace NWObjMisc
{
// The model resource of that name, 0 without map data or such a model.
inline int ModelIndex(CMapData* _pMapData, const char* _pName)
{
	return _pMapData ? _pMapData->GetResourceIndex_Model(_pName) : 0;
}

inline CXR_Model* ModelOf(CMapData* _pMapData, int _iModel)
{
	return (_pMapData && _iModel > 0) ? _pMapData->GetResource_Model(_iModel) : nullptr;
}

// The copy's drawing matrix: its previous and current matrices blended by the frame
// fraction.
inline CMat4Dfp32 InterpolatedMatrix(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	CMat4Dfp32 Mat;
	CWorld_ClientCore::Interpolate2(_pObj->m_LastPos, _pObj->m_LinkedPos, Mat, _pWClient->GetRenderTime() * 20.0f);
	return Mat;
}

// The C library's random number as a fraction 0..1.
fp32 RandFraction();
} // namespace NWObjMisc

#endif
