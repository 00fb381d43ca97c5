#pragma once

#include <ldap.h>

// The functions of the directory library libldap (and liblber) that this library calls, under their own names in a
// namespace of ours: each opens the library at its first use (ldaploader.cpp) and forwards to
// the library's function of the same name. The library's own symbols are not defined here,
// so a program or test that links the library itself gets the real ones.
namespace lazy::ldap {

int ldap_initialize(LDAP **ld, const char *url);
int ldap_unbind_ext_s(LDAP *ld, LDAPControl **serverControls, LDAPControl **clientControls);
int ldap_set_option(LDAP *ld, int option, const void *value);
int ldap_get_option(LDAP *ld, int option, void *value);
int ldap_start_tls_s(LDAP *ld, LDAPControl **serverControls, LDAPControl **clientControls);
int ldap_sasl_bind_s(LDAP *ld, const char *dn, const char *mechanism, berval *credentials, LDAPControl **serverControls,
    LDAPControl **clientControls, berval **serverCredentials);
int ldap_search_ext_s(LDAP *ld, const char *base, int scope, const char *filter, char **attributes, int attributesOnly,
    LDAPControl **serverControls, LDAPControl **clientControls, timeval *timeout, int sizeLimit, LDAPMessage **result);
char *ldap_err2string(int error);
int ldap_msgfree(LDAPMessage *message);
void ldap_memfree(void *p);
LDAPMessage *ldap_first_entry(LDAP *ld, LDAPMessage *chain);
LDAPMessage *ldap_next_entry(LDAP *ld, LDAPMessage *entry);
char *ldap_first_attribute(LDAP *ld, LDAPMessage *entry, BerElement **ber);
char *ldap_next_attribute(LDAP *ld, LDAPMessage *entry, BerElement *ber);
char *ldap_get_dn(LDAP *ld, LDAPMessage *entry);
berval **ldap_get_values_len(LDAP *ld, LDAPMessage *entry, const char *attribute);
void ldap_value_free_len(berval **values);
int ldap_parse_result(LDAP *ld, LDAPMessage *result, int *code, char **matchedDn, char **message, char ***referrals,
    LDAPControl ***serverControls, int freeIt);
int ldap_create_page_control(LDAP *ld, ber_int_t pageSize, berval *cookie, int critical, LDAPControl **control);
int ldap_parse_pageresponse_control(LDAP *ld, LDAPControl *control, ber_int_t *count, berval *cookie);
LDAPControl *ldap_control_find(const char *oid, LDAPControl **controls, LDAPControl ***next);
void ldap_control_free(LDAPControl *control);
void ldap_controls_free(LDAPControl **controls);
void ber_free(BerElement *ber, int freeBuffer);
void ber_memfree(void *p);
berval *ber_bvdup(berval *source);
void ber_bvfree(berval *value);

} // namespace lazy::ldap
