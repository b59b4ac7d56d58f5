// The abstract texture container: registration with the texture context and the
// base behaviour of every container operation.
#include "Raster/MTexture.h"

#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"

// Ties each texture container to the shared texture context and supplies the fallback for
// operations a derived class leaves alone. The constructor finds the context by name, keeps a
// reference and takes a class number from it; the destructor gives that number back, so the
// context has to be registered before a container is built. The fallbacks do nothing or return a
// neutral value, such as -1 for a name lookup.
MRTC_IMPLEMENT_UNREGISTERED(CTextureContainer, CReferenceCount);

CTextureContainer::CTextureContainer() : m_iTextureClass(-1), m_pNextTC(nullptr), m_pPrevTC(nullptr)
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.TEXTURECONTEXT");
	CTextureContext* pTC = dynamic_cast<CTextureContext*>(spObj.Get());
	// The cast yields null both for an absent object and for one of another type.
	if (!pTC)
		ThrowError("CTextureContainer", "No texture-context available.");
	m_spTC = pTC;
	m_iTextureClass = pTC->AddTextureClass(this);
}

CTextureContainer::~CTextureContainer()
{
	if (m_iTextureClass >= 0 && m_spTC)
	{
		// An exception leaving a destructor would end the program.
		try
		{
			m_spTC->RemoveTextureClass(m_iTextureClass);
		}
		catch (CCException&)
		{
		}
	}
	m_spTC = nullptr;
	m_iTextureClass = -1;
}

void CTextureContainer::Create(void*)
{
}

void CTextureContainer::OnRefresh()
{
}

CStr CTextureContainer::GetName(int _iLocal)
{
	return CStr("TxtClass %d, Local %d", m_iTextureClass, _iLocal);
}

int CTextureContainer::GetLocal(const char*)
{
	return -1;
}

void CTextureContainer::SetTextureParam(int, int, int)
{
}

int CTextureContainer::GetTextureParam(int, int)
{
	return 0;
}

void CTextureContainer::SetTextureParamfv(int, int, const fp32*)
{
}

void CTextureContainer::GetTextureParamfv(int, int, fp32*)
{
}

void CTextureContainer::GetTextureProperties(int, CTC_TextureProperties& _Properties)
{
	_Properties = CTC_TextureProperties();
}

CImage* CTextureContainer::GetTexture(int, int)
{
	return nullptr;
}

void CTextureContainer::ReleaseTexture(int, int)
{
}

void CTextureContainer::ReleaseTextureAllMipmaps(int)
{
}

void CTextureContainer::BuildInto(int, CRenderContext*)
{
}
