#ifndef HM_HOSTAPI_HOSTFILTERRECORD_H
#define HM_HOSTAPI_HOSTFILTERRECORD_H
/* The filter record that the host hands a filter plug-in on each selector, with the
 * procedures it carries: host memory handles, document properties, the scripting
 * descriptor of the call.  The record belongs to the host; the plug-in never copies it. */

#include "plugin/hostapi/HostBasicSuite.h"
#include "plugin/hostapi/HostTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostPoint16 {
    int16_t v; /* rows */
    int16_t h; /* columns */
} HostPoint16;

typedef struct HostRect16 {
    int16_t top, left, bottom, right;
} HostRect16;

typedef struct HostPoint32 {
    int32_t v;
    int32_t h;
} HostPoint32;

typedef struct HostRect32 {
    int32_t top, left, bottom, right;
} HostRect32;

/* 32-bit coordinates; used in place of the record's 16-bit ones once the plug-in sets
 * PluginUsing32BitCoordinates. */
typedef struct HostBigDocument {
    int32_t PluginUsing32BitCoordinates;
    HostPoint32 imageSize32;
    HostRect32 filterRect32;
    HostRect32 inRect32;
    HostRect32 outRect32;
    HostRect32 maskRect32;
} HostBigDocument;

typedef struct HostHandleProcs {
    HostHandle (*New)(int32_t size);
    void (*Dispose)(HostHandle handle);
    int32_t (*GetSize)(HostHandle handle);
    HostErr (*SetSize)(HostHandle handle, int32_t size);
    /* The handle's bytes, fixed in place until Unlock. */
    char* (*Lock)(HostHandle handle, HostBoolean moveHigh);
    void (*Unlock)(HostHandle handle);
} HostHandleProcs;

typedef struct HostPropertyProcs {
    /* A simple property comes back in *simple, a complex one as a new handle in *complex,
     * which the caller disposes of. */
    HostErr (*GetProperty)(HostFourCC signature, HostFourCC key, int32_t index, intptr_t* simple,
                           HostHandle* complex);
} HostPropertyProcs;

#define HOST_PROPERTY_SIGNATURE HOST_FOURCC('8', 'B', 'I', 'M')
#define HOST_PROPERTY_TITLE HOST_FOURCC('t', 'i', 't', 'l')

/* Reading the outer level of the call's descriptor: keys come in the host's order. */
typedef struct HostReadDescriptorProcs {
    /* expectedKeys ends with a zero key.  Null when there is nothing to read. */
    HostReadToken (*OpenReadDescriptor)(HostDescriptorHandle descriptor, const DescriptorKeyID* expectedKeys);
    /* Ends the reading; the descriptor handle stays the caller's. */
    HostErr (*CloseReadDescriptor)(HostReadToken token);
    /* Nonzero while a key was delivered. */
    HostBoolean (*GetKey)(HostReadToken token, DescriptorKeyID* key, DescriptorTypeID* type, int32_t* flags);
    /* The current key's object: its class and a new flattened descriptor the caller disposes of. */
    HostErr (*GetObject)(HostReadToken token, DescriptorClassID* type, HostDescriptorHandle* value);
} HostReadDescriptorProcs;

/* Writing the outer level of the descriptor the host records for the call. */
typedef struct HostWriteDescriptorProcs {
    HostWriteToken (*OpenWriteDescriptor)(void);
    /* *descriptor receives the new flattened descriptor; the record keeps it. */
    HostErr (*CloseWriteDescriptor)(HostWriteToken token, HostDescriptorHandle* descriptor);
    /* text: a length byte followed by that many bytes. */
    HostErr (*PutString)(HostWriteToken token, DescriptorKeyID key, const unsigned char* text);
    /* Copies the flattened object; the caller still disposes of its handle. */
    HostErr (*PutObject)(HostWriteToken token, DescriptorKeyID key, DescriptorClassID type,
                         HostDescriptorHandle value);
} HostWriteDescriptorProcs;

typedef struct HostDescriptorParameters {
    int16_t descriptorParametersVersion;
    int16_t playInfo;
    /* 0: the dialog may be shown or not when the recorded step is played. */
    int16_t recordInfo;
    HostDescriptorHandle descriptor;
    HostWriteDescriptorProcs* writeDescriptorProcs;
    HostReadDescriptorProcs* readDescriptorProcs;
} HostDescriptorParameters;

typedef struct HostDocumentInfo {
    const void* iccProfileData;
    int32_t iccProfileSize;
} HostDocumentInfo;

typedef HostErr (*HostAdvanceStateProc)(void);

typedef struct HostFilterRecord {
    SPBasicSuite* sSPBasic;
    HostBigDocument* bigDocumentData;
    HostDescriptorParameters* descriptorParameters;
    HostHandleProcs* handleProcs;
    HostPropertyProcs* propertyProcs;
    HostDocumentInfo* documentInfo;
    HostAdvanceStateProc advanceState;

    int32_t maxSpace;
    int32_t bufferSpace;
    int16_t imageMode; /* 3 RGB colour, 11 48-bit RGB colour */
    int16_t planes;
    int32_t depth; /* bits per sample */
    HostPoint16 imageSize;
    HostRect16 filterRect;
    HostRect16 inRect;
    HostRect16 outRect;
    HostRect16 maskRect;
    int16_t inLoPlane, inHiPlane;
    int16_t outLoPlane, outHiPlane;
    int32_t inputRate; /* 16.16 fixed point */
    int16_t inputPadding;
    int16_t outputPadding;
    void* inData;
    int32_t inRowBytes;
    void* outData;
    int32_t outRowBytes;
    HostBoolean isFloating;
    HostBoolean haveMask;
    int32_t maskRowBytes;
    HostBoolean supportsPadding;
    HostBoolean supportsAlternateLayouts;
    int16_t wantLayout;
    int32_t inColumnBytes, inPlaneBytes;
    int32_t outColumnBytes, outPlaneBytes;
} HostFilterRecord;

/* What the about selector gets in place of the filter record. */
typedef struct HostAboutRecord {
    SPBasicSuite* sSPBasic;
    void* platformData;
} HostAboutRecord;

/* Filter selectors. */
enum {
    HOST_FILTER_ABOUT = 0,
    HOST_FILTER_PARAMETERS = 1,
    HOST_FILTER_PREPARE = 2,
    HOST_FILTER_START = 3,
    HOST_FILTER_CONTINUE = 4,
    HOST_FILTER_FINISH = 5
};

/* A filter plug-in's entry: record is a HostFilterRecord (a HostAboutRecord for the about
 * selector); *data is the plug-in's slot between the selectors of one call. */
typedef void (*HostFilterEntry)(int16_t selector, void* record, intptr_t* data, int16_t* result);

#ifdef __cplusplus
}
#endif

#endif
