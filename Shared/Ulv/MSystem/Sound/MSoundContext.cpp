// The sound-context interface's own bodies and creation of a context by class name.
#include "Sound/MSoundContext.h"

#include "MRTC_ObjectManager.h"

MRTC_IMPLEMENT_UNREGISTERED(CSoundContext, CConsoleClient);

CSC_WCIDInfo::CSC_WCIDInfo(int _nIDs)
{
	m_lEntries.SetLen(_nIDs > 0 ? _nIDs : 0);
	for (int i = 0; i < m_lEntries.Len(); i++)
		m_lEntries[i] = CEntry();
}

void CSoundContext::Create(CStr)
{
}

int CSoundContext::PacketStream_Create(int, int, int)
{
	return 0;
}

void CSoundContext::PacketStream_Destroy(int)
{
}

bool CSoundContext::PacketStream_SubmitPacket(int, void*, int)
{
	return false;
}

void CSoundContext::PacketStream_SetProperties(int, fp32, fp32)
{
}

int CSoundContext::Stream_Create()
{
	return 0;
}

void CSoundContext::Stream_Destroy(int)
{
}

bool CSoundContext::Stream_Play(int, CStr&)
{
	return false;
}

void CSoundContext::Stream_SetProperties(int, fp32, fp32)
{
}

const char** CSoundContext::GetDebugStrings()
{
	return nullptr;
}

spCSoundContext MCreateSoundContext(const char* _pClassName, int _nVoices)
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject(_pClassName);
	// Any registered class can be named: only a sound context is started.
	CSoundContext* pSC = dynamic_cast<CSoundContext*>(spObj.Get());
	if (!pSC)
		return nullptr;
	spCSoundContext spSC = pSC;
	spSC->Create(CStr());
	spSC->Init(_nVoices);
	return spSC;
}
