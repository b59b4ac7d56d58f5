#include "WPhysState.h"
#include "WMapData.h"
#include "Raster/MWireContainer.h"

MRTC_IMPLEMENT_UNREGISTERED(CWorld_PhysState, CConsoleClient);

CWorld_PhysState::CWorld_PhysState()
{
	m_Unit.Unit();
}

CWorld_PhysState::~CWorld_PhysState()
{
	m_spMapData = nullptr;
}

void CWorld_PhysState::Debug_RenderWire(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CPixel32 _Color, fp32 _Duration,
	bool _bFlag)
{
	CWireContainer* pWC = World_GetWireContainer();
	if (pWC && Debug_IsEnabled(pWC->GetCategory()))
		pWC->RenderWire(_p0, _p1, _Color, _Duration, _bFlag);
}
